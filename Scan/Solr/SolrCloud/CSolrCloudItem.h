#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CItem.h"

// An index file as the index-server library listed it: its name, size, checksum, pseudo path and
// strip level, fixed at construction. It is never a folder and is never looked at on disk.
class CSolrCloudItem : public CItem
{
public:
    CSolrCloudItem(const CBagPtr& ptrItemBag, const std::string& strPath, int64_t llSize, const std::string& strCheckSum,
                   const std::string& strPseudoPath, uint32_t uStripLevel);
    ~CSolrCloudItem() override;

    const std::string& GetSourceFullyQualifiedItemName() const override { return m_strPath; }
    uint64_t GetFileSize() const override { return uint64_t(m_llSize); }

    std::string GetCheckSum() const { return m_strCheckSum; }
    std::string GetPseudoPath() const { return m_strPseudoPath; }
    uint32_t GetStripLevel() const { return m_uStripLevel; }

private:
    std::string m_strPath;
    int64_t m_llSize;
    std::string m_strCheckSum;
    std::string m_strPseudoPath;
    uint32_t m_uStripLevel;
};

typedef std::shared_ptr<CSolrCloudItem> CSolrCloudItemPtr;
