#include "Scan/SnapDiff/IsFlexGroupVolume.h"

#include "Base/CLogWriter.h"
#include "Scan/KhSnapBackupManager.h"

bool IsFlexGroupVolume(int64_t llSnapJobId, int64_t llJobId)
{
    KhSnapBackupManagerPtr ptrManager;
    CZuError error = KhSnapBackupManager::getInstance(ptrManager);
    if (error.IsError() || !ptrManager)
    {
        // Without the manager nothing is known of the volume: the tree walk is the safe answer.
        LOG(-1, "Cannot ask the snapshot backup manager whether the job's volumes are FlexGroup volumes, assuming they are: %s",
            error.AsString().c_str());
        return true;
    }
    const bool bFlexGroup = ptrManager->IsFlexGroup(llSnapJobId, llJobId) == 1;
    LOG(2, "FlexGroup volumes for snap job %lld, job %lld: %s", (long long)llSnapJobId, (long long)llJobId,
        bFlexGroup ? "yes" : "no");
    return bFlexGroup;
}
