#include "Platform/ScanEngine/COnDemandScanEngine.h"

#include <sys/stat.h>

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CUserReadCheck.h"

namespace
{
const char kNotCanonicalText[] =
    "the path is not absolute and canonical - list it from the root, without '.', '..', a doubled '/' or a '/' at the end";

// The list names files: a path that cannot be examined is reported as the file it was listed as.
struct stat ListedFile()
{
    struct stat listed = {};
    listed.st_mode = S_IFREG;
    return listed;
}
}

COnDemandScanEngine::~COnDemandScanEngine() {}

bool COnDemandScanEngine::IsDenied(const std::string& strPath) const
{
    for (const std::string& entry : m_listDenied)
        if (FXPath::IsAncestorOf(entry, strPath, true))
            return true;
    return false;
}

CZuError COnDemandScanEngine::ReportFailure(const CWorkUnitPtr& ptrUnit, const CUserReadCheck& userRead,
                                           const std::string& strLocal, const std::string& strSource,
                                           const struct stat* pStatus, int code, const std::string& strText)
{
    LOG(0, "ContentFile = (%s) is not backed up (errno %d%s%s)", strLocal.c_str(), code, strText.empty() ? "" : ", ",
        strText.c_str());
    CItemConsumerPtr ptrFailures;
    CZuError listError = ScanFailureConsumer(ptrFailures);
    if (listError.IsError())
        return listError.Push(FXLOC, "No scan-failure list for [%s]", strSource.c_str());
    auto ptrItem = std::make_shared<CItem>(ptrUnit->GetBag(), strLocal, strSource == strLocal ? std::string() : strSource);
    if (pStatus)
        ptrItem->SetStatData(*pStatus);
    ptrItem->SetErrorCode(code);
    // In an impersonated scan a permission refusal is the user's, however it showed (the open,
    // the look at the path, the read check): its line names the user, as the walk's failures do.
    if (userRead.IsActive() && (code == EACCES || code == EPERM))
        ptrItem->SetErrorText(userRead.RefusalText());
    else if (!strText.empty())
        ptrItem->SetErrorText(strText);
    CZuError error = ptrFailures->Process(ptrItem);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError COnDemandScanEngine::ReportUnusable(const CWorkUnitPtr& ptrUnit, const CUserReadCheck& userRead,
                                            const std::string& strLocal, const std::string& strSource,
                                            const CZuError& opened)
{
    const int code = FXErrorUtil::GetErrNo(opened);
    const struct stat listed = ListedFile();
    if (code == EINVAL)
        return ReportFailure(ptrUnit, userRead, strLocal, strSource, &listed, EINVAL, kNotCanonicalText);
    struct stat entry = {};
    if (lstat(strLocal.c_str(), &entry) != 0)
    {
        const int missing = errno;
        return ReportFailure(ptrUnit, userRead, strLocal, strSource, &listed, missing, std::string());
    }
    if (S_ISDIR(entry.st_mode))
        return ReportFailure(ptrUnit, userRead, strLocal, strSource, &entry, EISDIR,
                             "a folder is listed - only the files listed are backed up, list the files of the folder");
    if (S_ISLNK(entry.st_mode))
        return ReportFailure(ptrUnit, userRead, strLocal, strSource, &listed, ELOOP,
                             "a symbolic link is listed - links are not followed, list the file it points to");
    if (code == ELOOP)
        return ReportFailure(ptrUnit, userRead, strLocal, strSource, &entry, ELOOP,
                             "a folder on its path is a symbolic link - links are not followed, list the path it points to");
    if (!S_ISREG(entry.st_mode))
        return ReportFailure(ptrUnit, userRead, strLocal, strSource, &entry, EINVAL, "not a regular file - only regular files are backed up");
    return ReportFailure(ptrUnit, userRead, strLocal, strSource, &entry, code != 0 ? code : EIO, std::string());
}

bool COnDemandScanEngine::FirstReportOfFolder(const std::string& strFolder)
{
    std::lock_guard<std::mutex> guard(m_reportedLock);
    return m_reportedFolders.insert(strFolder).second;
}

CZuError COnDemandScanEngine::ProcessWorkUnit(const CWorkUnitPtr& ptrUnit)
{
    if (!ptrUnit)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No work unit");
    if (!m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No scanner callback");
    std::string strVolume = ptrUnit->GetSourceVolumeName();
    // A unit whose manager found no volume is not scanned: its path never stands for one.
    if (strVolume.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Work unit [%s] has no volume", ptrUnit->GetName().c_str());
    COutputHandlerPtr ptrHandler;
    CZuError error = m_ptrCallback->GetOutputHandler(strVolume, ptrHandler);
    if (!error.IsError() && !ptrHandler)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No output handler for volume [%s]", strVolume.c_str());
    if (error.IsError())
        return error.Push(FXLOC, "GetOutputHandler failed for volume [%s]", strVolume.c_str());

    // Impersonated: a content file the user may not read is a failure, never an item.
    const CUserReadCheck userRead;
    auto deliver = [&](const std::string& strLocal, const std::string& strSource, const struct stat& status) {
        auto ptrItem = std::make_shared<CItem>(ptrUnit->GetBag(), strLocal, strSource == strLocal ? std::string() : strSource);
        ptrItem->SetStatData(status);
        CZuError result = ptrHandler->OnItem(ptrItem);
        if (result.IsError())
        {
            LOG(-1, "Consumer failed for [%s]: %s", strSource.c_str(), result.AsString().c_str());
            ptrUnit->SetScanError(result.Push(FXLOC, "Recording [%s] failed", strSource.c_str()));
        }
    };
    for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
    {
        if (!ptrPath)
            continue;
        if (m_ptrCallback->IsAborted())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "The scan was stopped");
        const std::string& strLocal = ptrPath->GetLocalScanPath();
        const std::string& strSource = ptrPath->GetSourceScanPath();
        if (IsDenied(strSource))
        {
            LOG(0, "ContentFile = (%s) is in the deny list, not scanning it", strSource.c_str());
            continue;
        }
        // A listed path is taken as it stands: one that is not absolute and canonical names no
        // file the job can record, and is a failure of its own.
        if (!CPathCacheRecord::IsCanonicalPath(strSource))
        {
            const struct stat listed = ListedFile();
            error = ReportFailure(ptrUnit, userRead, strLocal, strSource, &listed, EINVAL, kNotCanonicalText);
            if (error.IsError())
                ptrUnit->SetScanError(error.Push(FXLOC, "Recording [%s] failed", strSource.c_str()));
            continue;
        }
        // The file itself is examined on its open descriptor, reached without following a link on
        // its path: what cannot be opened for reading (missing, a folder, a link in its place or
        // on its path, refused) is a scan failure, never a silent skip.
        struct stat status = {};
        auto_handle fd;
        CZuError opened = FXFile::OpenForReading(strLocal, FXFile::eReadListedFile, fd, status);
        if (opened.IsError())
        {
            error = ReportUnusable(ptrUnit, userRead, strLocal, strSource, opened);
            if (error.IsError())
                ptrUnit->SetScanError(error.Push(FXLOC, "Recording [%s] failed", strSource.c_str()));
            continue;
        }
        fd.reset();
        if (userRead.IsActive())
        {
            const int refused = userRead.CheckPath(strLocal);
            if (refused != 0)
            {
                error = ReportFailure(ptrUnit, userRead, strLocal, strSource, &status, refused, std::string());
                if (error.IsError())
                    ptrUnit->SetScanError(error.Push(FXLOC, "Recording [%s] failed", strSource.c_str()));
                continue;
            }
        }
        const size_t localCut = strLocal.find_last_of('/');
        const size_t sourceCut = strSource.find_last_of('/');
        if (localCut != std::string::npos && sourceCut != std::string::npos)
        {
            const std::string strLocalFolder = localCut == 0 ? "/" : strLocal.substr(0, localCut);
            const std::string strSourceFolder = sourceCut == 0 ? "/" : strSource.substr(0, sourceCut);
            struct stat folderStatus;
            if (FirstReportOfFolder(strLocalFolder) && lstat(strLocalFolder.c_str(), &folderStatus) == 0 &&
                S_ISDIR(folderStatus.st_mode))
                deliver(strLocalFolder, strSourceFolder, folderStatus);
        }
        deliver(strLocal, strSource, status);
    }
    return ptrUnit->GetScanResult(FXLOC);
}
