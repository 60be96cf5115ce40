#pragma once
#include "Scan/Brindle/CArchiveDeleteGuard.h"
#include "Scan/CFileSystemScanFailureConsumer.h"

// The failure consumer of the archive-and-delete job. An entry the job itself took out of its
// folder is no failure of the job: when the scan could not read it because it was gone (ENOENT)
// and the identity its folder's listing gave it (device, folder inode, entry inode) is among the
// job's own entries (CArchiveDeleteGuard::OwnEntries), it is neither written nor counted. A file
// the delete job removed through one mount point while another walker, through another mount
// point of the same file system, had listed it is such an entry, and so is the job's private
// folder of a removal. Every other failure is recorded as usual: an entry that vanished by another
// hand, and one merely named like a private folder. In a user-centric job a folder the scan was
// denied is left out as well (CUnixUserCentricClientScanFailureConsumer).
class CArchiveDeleteFailureConsumer : public CFileSystemScanFailureConsumer
{
public:
    CArchiveDeleteFailureConsumer(std::shared_ptr<CFileNameFactory> ptrFileNameFactory,
                                  std::shared_ptr<ContentMapperAPI> ptrContentMapper, CArchiveDeleteGuardPtr ptrGuard,
                                  bool bUserCentric);
    bool IsSkipFailedItem(const CItemPtr& ptrItem) override;
    // Whether the failure item is an entry the job took out of its folder itself.
    static bool IsOwnRemoval(const CItem& item, const CArchiveOwnEntries& own);

private:
    CArchiveDeleteGuardPtr m_ptrGuard;
    bool m_bUserCentric;
};
