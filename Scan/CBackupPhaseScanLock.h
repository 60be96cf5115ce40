#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"

// The subclient's scan lock (CSubclientScanLock) as the backup phase's promotion takes it: held
// while the scan's image and store are checked and promoted, so that no scan writes or removes
// them meanwhile, and a promotion never waits for a scan.
class CBackupPhaseScanLock
{
public:
    // Installs Take as the promotion's lock taker (CBackupPhaseStandIn::SetScanLockTaker).
    static void Install();
    // Takes the lock of the results folder without waiting; ptrHold releases it when let go. A
    // scan holding it: Win32 33 naming its job.
    static CZuError Take(const std::string& strFolder, std::shared_ptr<void>& ptrHold);
};
