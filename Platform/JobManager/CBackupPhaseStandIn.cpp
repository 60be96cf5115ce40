#include "Platform/JobManager/CBackupPhaseStandIn.h"

#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Platform/Services/KJJob.h"

CZuError CBackupPhaseStandIn::Finish(uint32_t uRealmset, uint32_t uApp, uint32_t uBackupLevel, std::string& strDone)
{
    std::string strFolder;
    CZuError e = KJJob::GetFileSystemResultPathForSubclient(uRealmset, uApp, strFolder);
    if (e.IsError())
        return e;
    std::string strSource = strFolder, strTarget = strFolder;
    FXPath::Append(strSource, "DCTmp.qdf");
    FXPath::Append(strTarget, uBackupLevel == 1 ? "DCTot.qdf" : "DCInc.qdf");
    if (!FXPath::DoesPathExist(strSource))
        return FXErrorUtil::ErrorWin32(FXLOC, 2, "No dir-change image [%s] to promote", strSource.c_str());
    e = FXFile::QDMoveFileEx(strSource, strTarget, 1);
    if (e.IsError())
        return e.Push(FXLOC, "Cannot promote [%s] to [%s]", strSource.c_str(), strTarget.c_str());
    strDone = strSource + " -> " + strTarget;
    return CZuError();
}
