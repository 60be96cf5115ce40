#pragma once
#include "Scan/CFileSystemScanFailureConsumer.h"

// The failure consumer of user-centric clients: a folder the scan was denied (errorCode 13) is
// neither written nor passed on; files denied, and folders failed for any other reason, are
// recorded as usual.
class CUnixUserCentricClientScanFailureConsumer : public CFileSystemScanFailureConsumer
{
public:
    using CFileSystemScanFailureConsumer::CFileSystemScanFailureConsumer;
    bool IsSkipFailedItem(const CItemPtr& ptrItem) override;
    // Whether the item is a folder the scan was denied (the rule above).
    static bool IsDeniedFolder(const CItemPtr& ptrItem);
};
