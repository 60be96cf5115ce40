#pragma once
#include <memory>
#include <string>

// One entry of a collect file as the collect-file formatter takes it: the item's name. The kinds
// of entry derive from it.
class CCollectFileEntry
{
public:
    explicit CCollectFileEntry(const std::string& strName) : m_strName(strName) {}
    virtual ~CCollectFileEntry();

    const std::string& GetName() const { return m_strName; }

protected:
    std::string m_strName;
};

typedef std::shared_ptr<CCollectFileEntry> CCollectFileEntryPtr;
