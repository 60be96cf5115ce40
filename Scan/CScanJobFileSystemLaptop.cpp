// Laptop, sync-content and migration-assistant steps of the file-system job.
#include "Base/CBag.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
bool ReadFlag(const CBagPtr& ptrBag, const char* key)
{
    bool value = false;
    if (ptrBag)
        ptrBag->Read(key, value);
    return value;
}
}  // namespace

CZuError CScanJobFileSystem::Configure_MigrationAssistant()
{
    if (m_bAdHocJob || !ReadFlag(GetOptionsBag(), idCollectMAUserSettings))
        return CZuError::Success();
    return NotBuilt(FXLOC, "Configure_MigrationAssistant");
}

CZuError CScanJobFileSystem::Configure_SyncContent()
{
    if (!m_bLaptopClient)
        return CZuError::Success();
    return NotBuilt(FXLOC, "Configure_SyncContent");
}

CZuError CScanJobFileSystem::Configure_LaptopClient()
{
    if (!m_bLaptopClient)
        return CZuError::Success();
    return NotBuilt(FXLOC, "Configure_LaptopClient");
}

CZuError CScanJobFileSystem::Cleanup_ProcessFilesForMigrationAssistant()
{
    if (m_bAdHocJob || !ReadFlag(GetOptionsBag(), idCollectMAUserSettings))
        return CZuError::Success();
    return NotBuilt(FXLOC, "Cleanup_ProcessFilesForMigrationAssistant");
}

CZuError CScanJobFileSystem::Cleanup_UpdateSyncFolder()
{
    if (!m_bLaptopClient)
        return CZuError::Success();
    return NotBuilt(FXLOC, "Cleanup_UpdateSyncFolder");
}

CZuError CScanJobFileSystem::Cleanup_UpdateJobStatusForLaptopClient()
{
    if (!m_bLaptopClient)
        return CZuError::Success();
    return NotBuilt(FXLOC, "Cleanup_UpdateJobStatusForLaptopClient");
}
