#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CCollectFileEntry.h"

// The collect entry of a file: its size and its checksum, each with a flag that says whether it
// was given (a size of 0 and an empty checksum are values like any other once set); index files
// also carry a pseudo path, a strip level and the hide-in-browse mark of their header.
class CCollectFileFileEntry : public CCollectFileEntry
{
public:
    explicit CCollectFileFileEntry(const std::string& strName)
        : CCollectFileEntry(strName), m_ullSize(0), m_bSizePresent(false), m_bCheckSumPresent(false),
          m_uStripLevel(0), m_bKjHdrHideInBrowse(false)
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

    void SetPseudoPath(const std::string& strPath) { m_strPseudoPath = strPath; }
    void SetStripLevel(uint32_t uLevel) { m_uStripLevel = uLevel; }
    void SetKjHdrHideInBrowse(bool bHide) { m_bKjHdrHideInBrowse = bHide; }

    bool HasSize() const { return m_bSizePresent; }
    uint64_t GetSize() const { return m_ullSize; }
    bool HasCheckSum() const { return m_bCheckSumPresent; }
    const std::string& GetCheckSum() const { return m_strCheckSum; }
    const std::string& GetPseudoPath() const { return m_strPseudoPath; }
    uint32_t GetStripLevel() const { return m_uStripLevel; }
    bool GetKjHdrHideInBrowse() const { return m_bKjHdrHideInBrowse; }

private:
    uint64_t m_ullSize;
    bool m_bSizePresent;
    std::string m_strCheckSum;
    bool m_bCheckSumPresent;
    std::string m_strPseudoPath;
    uint32_t m_uStripLevel;
    bool m_bKjHdrHideInBrowse;
};

typedef std::shared_ptr<CCollectFileFileEntry> CCollectFileFileEntryPtr;
