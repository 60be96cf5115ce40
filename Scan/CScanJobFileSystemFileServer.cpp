// File-server and Nutanix steps of the file-system job.
#include "Base/CBag.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
bool IsFileServerClientType(int32_t type)
{
    return type == 3 || type == 5 || type == 10;
}
}  // namespace

CZuError CScanJobFileSystem::Configure_FileServerScan()
{
    int32_t nClientAppType = 0;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        ptrBag->Read(idClientAppType, nClientAppType);
    if (!IsFileServerClientType(nClientAppType))
        return CZuError::Success();
    return NotBuilt(FXLOC, "Configure_FileServerScan");
}

CZuError CScanJobFileSystem::Prepare_FileServerScan()
{
    int32_t nClientAppType = 0;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        ptrBag->Read(idClientAppType, nClientAppType);
    if (!IsFileServerClientType(nClientAppType))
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
