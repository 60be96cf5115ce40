/*
 * Lends the subclient scan lock to the backup phase as an opaque hold, through a function that
 * Install registers.
 */
#include "Scan/CBackupPhaseScanLock.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/JobManager/CBackupPhaseStandIn.h"
#include "Scan/CSubclientScanLock.h"

void CBackupPhaseScanLock::Install() { CBackupPhaseStandIn::SetScanLockTaker(&CBackupPhaseScanLock::Take); }

CZuError CBackupPhaseScanLock::Take(const std::string& strFolder, std::shared_ptr<void>& ptrHold)
{
    // Dropped first, so a failed call leaves the caller with no hold.
    ptrHold.reset();
    std::shared_ptr<CSubclientScanLock> ptrLock = MakeNoThrow<CSubclientScanLock>();
    if (!ptrLock)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The promotion is no job: the lock names job 0 while it is held.
    CZuError error = ptrLock->Take(strFolder, 0);
    if (error.IsError())
        return error.Push(FXLOC);
    // Handed over only once the lock is taken; the shared_ptr<void> still destroys it as a
    // CSubclientScanLock.
    ptrHold = ptrLock;
    return CZuError::Success();
}
