/*
 * Marks files large enough for extent-level backup, as one step in a chain of item consumers. The
 * constructor turns the size table text into a map from largest file size to extent size. Process
 * tests an item, looks up its extent size in that map and writes the outcome into the item's bag.
 * Marked or not, the item then goes on through the base class.
 */
#include "Scan/CExtentLevelBackupConsumer.h"

#include <list>

#include "Base/CLogWriter.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CRawDeviceItem.h"
#include "Platform/Storage/CFileExtentBackupFileSizeRangeToExtentSizeReader.h"
#include "Scan/SXScannerConfigurationBagId.h"

CExtentLevelBackupConsumer::CExtentLevelBackupConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                                                       uint64_t ullMinimumSize, const std::string& strSizeTable,
                                                       bool bExplicit, bool bHardLinksSeparate)
    : CItemConsumerChain(ptrNext, llConsumerId),
      m_bHardLinksSeparate(bHardLinksSeparate),
      m_ullMinimumSize(ullMinimumSize),
      m_bExplicit(bExplicit)
{
    std::list<std::string> fields;
    // An empty text is not split, so the reader gets an empty list and the table is whatever it
    // supplies for that.
    if (!strSizeTable.empty())
        FXString::Split(strSizeTable, ":", fields);
    FILEASEXTENTSAPI::CFileExtentBackupFileSizeRangeToExtentSizeReader reader(fields);
    m_sizeTable = reader.GetMaxFileSizeToExtentSizeMap();
    for (const auto& entry : m_sizeTable)
        LOG(3, "Upto FileSize[%llu] the FileExtentSize [%llu]", (unsigned long long)entry.first,
            (unsigned long long)entry.second);
}

CExtentLevelBackupConsumer::~CExtentLevelBackupConsumer() {}

void CExtentLevelBackupConsumer::GetFileExtentSize(const std::string& /*strPath*/, uint64_t ullFileSize,
                                                   uint64_t& ullExtentSize) const
{
    // lower_bound finds the first entry whose limit is not below the size. With limits 100 and
    // 200, a size of 100 takes the first entry, 101 the second, and 201 finds none and gets the
    // default.
    auto it = m_sizeTable.lower_bound(ullFileSize);
    if (it != m_sizeTable.end())
    {
        ullExtentSize = it->second;
        return;
    }
    LOG(0, "Failed to find the file extent size for the filesize [%llu], defaulting to 4 MB",
        (unsigned long long)ullFileSize);
    ullExtentSize = kDefaultExtentSize;
}

CZuError CExtentLevelBackupConsumer::Process(const CItemPtr& ptrItem)
{
    // Null is tested first because the other tests use the item. The path limit is exclusive: a
    // name of exactly kMaxSourcePathBytes bytes is already passed on unmarked.
    if (!ptrItem || ptrItem->IsFolder() || ptrItem->IsAppleDoubleFile() ||
        (m_bHardLinksSeparate && ptrItem->GetHardLinkCount() > 1) ||
        ptrItem->GetSourceFullyQualifiedItemName().size() >= kMaxSourcePathBytes)
        return CItemConsumerChain::Process(ptrItem);

    uint64_t ullSize = 0;
    bool bQualified = false, bRawDevice = false;
    if (ptrItem->GetFileSize() >= m_ullMinimumSize)
    {
        ullSize = ptrItem->GetFileSize();
        bQualified = true;
    }
    else if (dynamic_cast<CRawDeviceItem*>(ptrItem.get()) && ptrItem->GetFileSizeOnDisk() >= m_ullMinimumSize)
    {
        // A raw device whose file size falls short can still qualify by its size on disk, and that
        // size then also picks the extent size.
        ullSize = ptrItem->GetFileSizeOnDisk();
        bQualified = bRawDevice = true;
    }
    if (bQualified)
    {
        uint64_t ullExtentSize = 0;
        GetFileExtentSize(ptrItem->GetLocalFullyQualifiedItemName(), ullSize, ullExtentSize);
        CBagPtr ptrBag = ptrItem->GetItemBag();
        // Written before the item moves on, so that later consumers can find the marks in its bag.
        SXScannerConfigurationBagId::idItemExtentQualifiedFile.Write(*ptrBag, true);
        SXScannerConfigurationBagId::idItemExtentSize.Write(*ptrBag, ullExtentSize);
        SXScannerConfigurationBagId::idItemExtentFeatureEnabledExplicitly.Write(*ptrBag, m_bExplicit);
        if (bRawDevice)
            LOG(5, "Extent qualified Rewdevice file [%s], Extent size [%llu]",
                ptrItem->GetLocalFullyQualifiedItemName().c_str(), (unsigned long long)ullExtentSize);
        else
            LOG(5, "Extent qualified file [%s], Extent size [%llu]", ptrItem->GetLocalFullyQualifiedItemName().c_str(),
                (unsigned long long)ullExtentSize);
    }
    return CItemConsumerChain::Process(ptrItem);
}
