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
    // The SQLite change store of the scan (settings "nUseSQLiteDirchange" = 1) is copied to the
    // previous store's name; the pending store stays as the scan left it.
    std::string strStore = strFolder, strStoreTarget = strFolder;
    FXPath::Append(strStore, "DirChangePending.db");
    FXPath::Append(strStoreTarget, uBackupLevel == 1 ? "DirChangeFull.db" : "DirChangeIncremental.db");
    const bool bStore = FXFile::DoesFileExist(strStore);
    if (bStore)
    {
        e = FXFile::QDCopyFile(strStore, strStoreTarget);
        if (e.IsError())
            return e.Push(FXLOC, "Cannot copy [%s] to [%s]", strStore.c_str(), strStoreTarget.c_str());
        strDone = strStore + " -> " + strStoreTarget;
    }
    std::string strSource = strFolder, strTarget = strFolder;
    FXPath::Append(strSource, "DCTmp.qdf");
    FXPath::Append(strTarget, uBackupLevel == 1 ? "DCTot.qdf" : "DCInc.qdf");
    if (!FXPath::DoesPathExist(strSource))
    {
        if (bStore)
            return CZuError();
        return FXErrorUtil::ErrorWin32(FXLOC, 2, "No dir-change image [%s] to promote", strSource.c_str());
    }
    e = FXFile::QDMoveFileEx(strSource, strTarget, 1);
    if (e.IsError())
        return e.Push(FXLOC, "Cannot promote [%s] to [%s]", strSource.c_str(), strTarget.c_str());
    strDone = (bStore ? strDone + "\n" : std::string()) + strSource + " -> " + strTarget;
    return CZuError();
}
