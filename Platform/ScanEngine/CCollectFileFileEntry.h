#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CCollectFileEntry.h"

// The collect entry of a file: its size and its checksum, each with a flag that says whether it
// was given (a size of 0 and an empty checksum are values like any other once set).
class CCollectFileFileEntry : public CCollectFileEntry
{
public:
    explicit CCollectFileFileEntry(const std::string& strName)
        : CCollectFileEntry(strName), m_ullSize(0), m_bSizePresent(false), m_bCheckSumPresent(false)
    {
    }
    ~CCollectFileFileEntry() override;

    void SetSize(uint64_t ullSize)
    {
        m_ullSize = ullSize;
        m_bSizePresent = true;
    }
    void SetCheckSum(const std::string& strCheckSum)
    {
        m_strCheckSum = strCheckSum;
        m_bCheckSumPresent = true;
    }

    bool HasSize() const { return m_bSizePresent; }
    uint64_t GetSize() const { return m_ullSize; }
    bool HasCheckSum() const { return m_bCheckSumPresent; }
    const std::string& GetCheckSum() const { return m_strCheckSum; }

private:
    uint64_t m_ullSize;
    bool m_bSizePresent;
    std::string m_strCheckSum;
    bool m_bCheckSumPresent;
};

typedef std::shared_ptr<CCollectFileFileEntry> CCollectFileFileEntryPtr;
