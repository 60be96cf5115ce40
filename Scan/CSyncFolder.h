#pragma once
#include <cstdint>
#include <string>

// One sync folder of a laptop subclient as the sync-content service gives it: its path (absolute
// or a user moniker) and its id.
class CSyncFolder
{
public:
    CSyncFolder(const std::string& strPath, uint64_t ullId) : m_strPath(strPath), m_ullId(ullId) {}
    virtual ~CSyncFolder() {}

    const std::string& GetPath() const { return m_strPath; }
    uint64_t GetId() const { return m_ullId; }
    bool operator==(const CSyncFolder& other) const { return m_ullId == other.m_ullId && m_strPath == other.m_strPath; }
    bool operator!=(const CSyncFolder& other) const { return !(*this == other); }

private:
    std::string m_strPath;
    uint64_t m_ullId;
};
