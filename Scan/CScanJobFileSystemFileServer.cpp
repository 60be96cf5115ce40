// File-server and Nutanix steps of the file-system job.
#include "Base/CBag.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// Whether the job protects the shares of a file server ("SC:ClientAppType" 3, 5 or 10).
bool IsShareClientJob(const CBagPtr& ptrBag)
{
    int32_t nClientAppType = 0;
    if (ptrBag)
        ptrBag->Read(idClientAppType, nClientAppType);
    return CScannerOptions::IsShareClientType(nClientAppType);
}
}  // namespace

CZuError CScanJobFileSystem::Configure_FileServerScan()
{
    if (!IsShareClientJob(GetOptionsBag()))
        return CZuError::Success();
    return NotBuilt(FXLOC, "Configure_FileServerScan");
}

CZuError CScanJobFileSystem::Prepare_FileServerScan()
{
    if (!IsShareClientJob(GetOptionsBag()))
        return CZuError::Success();
    return NotBuilt(FXLOC, "Prepare_FileServerScan");
}

CZuError CScanJobFileSystem::Prepare_NutanixAFSBackup()
{
    bool bNutanix = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        ptrBag->Read(idNutanixAFS, bNutanix);
    if (!bNutanix)
        return CZuError::Success();
    return NotBuilt(FXLOC, "Prepare_NutanixAFSBackup");
}
