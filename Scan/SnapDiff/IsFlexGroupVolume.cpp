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
    return ptrManager->IsFlexGroup(llSnapJobId, llJobId) == 1;
}
