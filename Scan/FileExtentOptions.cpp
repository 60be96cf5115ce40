#include "Scan/FileExtentOptions.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/Subclient.h"
#include "Scan/CBagJobType.h"
#include "Scan/CNotBuiltError.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Job types that back files up as extents: snapshot fallback, file system, archiving and the
// two snapshot backup copies with a scan.
bool UsesExtents(uint32_t jobType)
{
    return jobType == 3 || jobType == 5 || jobType == 42 || jobType == 48 || jobType == 54;
}

CZuError NotBuilt(const FXCodeLocation& location)
{
    return CNotBuiltError::Make(location, "FileExtentOptions", 9);
}
} // namespace

CZuError FileExtentOptions::ConfigFileExtentOptions(CBagPtr& bag, Subclient* subclient)
{
    if (!bag)
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "No configuration bag");

    int32_t clusterType = 0;
    bag->Read(idDistributedAppType, clusterType);
    if (clusterType == CScannerOptions::eClusterHadoop)
    {
        QDPlatformInfo settings;
        uint64_t multiStream = 1;
        settings.getNumber("FileSystemAgent", "nMultiStreamExtentBackup", multiStream);
        return multiStream == 0 ? CZuError::Success() : NotBuilt(FXLOC);
    }
    if (clusterType == CScannerOptions::eClusterGPFS || CScannerOptions::IsGlusterOrLustre(clusterType))
        return CZuError::Success();

    uint32_t jobType = CBagJobType::ReadNumber(*bag);
    bool snapWithoutCatalog = false;
    bag->Read(idSnapBackupWithoutSnapCatalog, snapWithoutCatalog);
    if (!UsesExtents(jobType) && !snapWithoutCatalog)
        return CZuError::Success();
    if (jobType == 42)
        return CZuError::Success();

    bool extent = false;
    bool aclOnly = false;
    uint64_t fileSize = 0;
    if (subclient == nullptr || subclient->isFileExtentBackupEnabled(extent) != 0 ||
        subclient->isACLOnlyBackupEnabled(aclOnly) != 0)
        return NotBuilt(FXLOC);
    subclient->getFileExtentBackupMinFileSize(fileSize);
    LOG(0, "Extent backup [%d]. ACL Only Backup [%d]. FileSize [%llu]", extent ? 1 : 0, aclOnly ? 1 : 0,
        (unsigned long long)fileSize);
    if (extent || aclOnly)
        return NotBuilt(FXLOC);
    return CZuError::Success();
}
