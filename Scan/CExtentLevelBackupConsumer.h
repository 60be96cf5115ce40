#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "Platform/ScanEngine/CItemConsumerChain.h"

// Marks files for extent-level backup: a file of at least the minimum size (a raw device: its
// size on disk) gets the item-bag keys "ExtentQualifiedFile" (true), "ExtentBackupFileExtentSize"
// (the extent size of its size class) and "ExtentFeatureEnabledExplicitly". Folders, entries
// that have an AppleDouble companion, files with several hard links (when hard links are kept
// apart) and source paths of 6000 bytes or more are not marked. Every item is passed on.
// Size classes: the table text "maxSizeMiB:extentSizeMiB:..."; a size beyond every class (or
// an empty table) gets 4 MiB extents. No lock: read-only after construction.
class CExtentLevelBackupConsumer : public CItemConsumerChain
{
public:
    static constexpr uint64_t kDefaultExtentSize = uint64_t(4) << 20;
    static constexpr size_t kMaxSourcePathBytes = 6000;  // paths this long or longer are not marked

    CExtentLevelBackupConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId, uint64_t ullMinimumSize,
                               const std::string& strSizeTable, bool bExplicit, bool bHardLinksSeparate);
    ~CExtentLevelBackupConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    void GetFileExtentSize(const std::string& strPath, uint64_t ullFileSize, uint64_t& ullExtentSize) const;

private:
    bool m_bHardLinksSeparate;
    uint64_t m_ullMinimumSize;
    bool m_bExplicit;
    std::map<uint64_t, uint64_t> m_sizeTable;
};
