#pragma once
#include "Scan/Brindle/CArchiveDeleteGuard.h"
#include "Scan/CFileSystemScanFailureConsumer.h"

// The failure consumer of the archive-and-delete job. An entry the job itself took out of its
// folder is no failure of the job: when the scan could not read it because it was gone (ENOENT)
// and the identity its folder's listing gave it (device, folder inode, entry inode) is among the
// job's own entries (CArchiveDeleteGuard::OwnEntries), it is neither written nor counted. A file
// the delete job removed through one mount point while another walker, through another mount
// point of the same file system, had listed it is such an entry, and so is the job's private
// folder of a removal, also when it went while the walker listed it. A regular file its folder
// listed that is gone when its status is read is no failure either, whoever removed it: there is
// nothing left to delete. Every other failure is recorded as usual: a folder that vanished by
// another hand (what was in it was not examined), one merely named like a private folder, a
// content path, and any failure other than "gone" (EACCES, EIO ...). In a user-centric job a
// folder the scan was denied is left out as well (CUnixUserCentricClientScanFailureConsumer).
class CArchiveDeleteFailureConsumer : public CFileSystemScanFailureConsumer
{
public:
    CArchiveDeleteFailureConsumer(std::shared_ptr<CFileNameFactory> ptrFileNameFactory,
                                  std::shared_ptr<ContentMapperAPI> ptrContentMapper, CArchiveDeleteGuardPtr ptrGuard,
                                  bool bUserCentric);
    bool IsSkipFailedItem(const CItemPtr& ptrItem) override;
    // Whether the failure item is an entry the job took out of its folder itself.
    static bool IsOwnRemoval(const CItem& item, const CArchiveOwnEntries& own);
    // Whether the failure item is a regular file its folder listed that was gone (ENOENT) when
    // its status was read.
    static bool IsGoneFile(const CItem& item);

private:
    CArchiveDeleteGuardPtr m_ptrGuard;
    bool m_bUserCentric;
};
