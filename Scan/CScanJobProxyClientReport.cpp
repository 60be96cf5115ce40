// The proxy-client job's failure report and the OpenVMS backup-attribute state file.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "Base/CAtomicFileWriter.h"
#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/QdEntities.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/ScanEngine/CFailureListLine.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobProxyClient.h"
#include "Scan/CSubclientContent.h"
#include "Scan/QdErrorControl.h"

// Reads the client's list line by line, drops what the error rules exclude, and passes the rest to
// the results file, the log and the job manager. Trouble with the list or the reporting is logged
// and still returns success; only failing to allocate the rules object returns an error.
CZuError CScanJobProxyClient::ReportFailedFiles()
{
    const std::string strFolder =
        m_ptrFileNameFactory ? m_ptrFileNameFactory->WorkUnitDirChangeFolder() : m_strResultFolderForSubclient;
    const std::string strPath = strFolder + "/" + kFailureList;
    CFileLineReader reader;
    CZuError error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
    {
        // A list that does not exist is not worth a log line, any other open failure is. In both
        // cases m_bFailureListRead is left alone, so GetOwnFailures goes on answering false if no
        // list was read before.
        if (!FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            LOG(-1, "open(%s) failed, error=%s", strPath.c_str(), error.AsString(eErrorOutputText).c_str());
        return CZuError::Success();
    }

    uint32_t uClientId = 0;
    uint32_t uAppType = 0;
    {
        ApplicationId appId(m_applicationId);
        QDClient* pClient = appId.getClient();
        CZuError clientError = pClient ? pClient->getClientId(uClientId)
                                       : FXErrorUtil::ErrorWin32(FXLOC, appId.getLastError(), "No client of [%s]",
                                                                 m_applicationId.c_str());
        if (clientError.IsError())
        {
            LOG(-1, "Failed to get ClientId: %s", clientError.AsString().c_str());
            // Unknown ids are passed to the rules as 0, so a failed lookup does not keep the
            // failures from being reported. The reset covers a query that wrote something before
            // failing.
            uClientId = 0;
        }
        if (appId.getAppType(uAppType) != 0)
            uAppType = 0;
    }
    std::shared_ptr<QDJobCtrlClient> ptrJobControl =
        m_ptrScanJobCallback ? m_ptrScanJobCallback->GetJobCtrlClient() : std::shared_ptr<QDJobCtrlClient>();
    std::unique_ptr<QdErrorControl> ptrRules(new (std::nothrow) QdErrorControl(
        ptrJobControl.get(), QdEntities::ENTITY_CLIENT, uClientId, uAppType, strFolder, QdErrorControl::PATH_UNIX));
    if (!ptrRules)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    // Without a results file only its lines are left out: the failures are still counted and
    // reported, so a job never looks clean while its client reported failed items.
    const bool bResultsFile = m_storeResults && m_backupResultsFile;
    if (!bResultsFile)
        LOG(-1, "No backup results file: the client's failures are reported without their results lines");
    // The two counters differ on purpose: ullLines counts every non-empty line, nFailed only those
    // not skipped by a rule. A list of five lines with one empty and one skipped gives ullLines 4
    // and nFailed 3.
    int nFailed = 0;
    uint64_t ullLines = 0;
    std::string strFailedItems;
    std::set<std::string> failedPaths;
    std::string line;
    CFailureListLine::SFields fields;
    while (reader.Next(line))
    {
        CFileLineReader::CutLineBreak(line);
        if (line.empty())
            continue;
        ++ullLines;
        // The client writes names and texts encoded (a list of an older client holds them raw):
        // the rules see the decoded path; every line written from here on holds the encoded item
        // and text, so that no name splits or forges a line of the results file or the log.
        CFailureListLine::Parse(line, fields);
        // An item without a space is just a path; otherwise it is written as kind, space, path.
        // The two parts are encoded separately and the space is added afterwards, so the separator
        // itself is not subject to the encoding.
        const std::string strItem = fields.item.find(' ') == std::string::npos
                                        ? escapeFileName(fields.path)
                                        : escapeFileName(fields.kind) + " " + escapeFileName(fields.path);
        const std::string strErrorText = escapeFileName(CFailureListLine::Cause(fields));
        LOG(3, "sFileName[%s] ErrCode[%d]", escapeFileName(fields.path).c_str(), fields.nCode);
        std::string strPattern;
        // A line without an error code cannot be matched against the rules and is therefore always
        // reported.
        if (fields.bHasCode && ptrRules->IsSkipFromReporting(fields.path, fields.nCode, strPattern))
        {
            LOG(0, "Failed item, skipped from reporting. Pattern %s, error %d", strPattern.c_str(), fields.nCode);
            // Leaving here also keeps the path out of failedPaths, so a content path excluded by a
            // rule does not count as unread further down.
            continue;
        }
        ++nFailed;
        const std::string strFailure = "Failed to Scan " + strItem + " due to error[" + strErrorText + "]";
        LOG(0, "ScanFailure: %s", strFailure.c_str());
        if (bResultsFile && std::fprintf(m_backupResultsFile, "%s\n", strFailure.c_str()) < 0)
            LOG(-1, "Writing the backup results file failed: %s", std::strerror(errno));
        strFailedItems += strItem + ", ";
        // Stored decoded, because it is compared with the configured content paths below. The set
        // merges repeated paths, although each of their lines was counted in nFailed.
        failedPaths.insert(fields.path);
    }
    if (reader.Failed())
        LOG(-1, "Reading [%s] failed (%s); the failures read so far are reported", strPath.c_str(),
            strerror(reader.ReadErrNo()));
    reader.Close();
    // From here on GetOwnFailures answers true, even if the list was empty or broke off with a
    // read error.
    m_bFailureListRead = true;
    m_ownFailures.ullFailures = uint64_t(nFailed);
    m_ownFailures.ullListLines = ullLines;
    m_ownFailures.strList = strPath;
    // The content paths the client was given that are among the failures: nothing below them was
    // read. When that is every one, it could read none of the content.
    const CScanContentConfigurationPtr ptrContent =
        m_ptrSubclientContent ? m_ptrSubclientContent->GetConfiguration() : CScanContentConfigurationPtr();
    m_ownFailures.strScannedOn = m_clientHost;
    m_ownFailures.contentNotRead.clear();
    // Starts true only if there is content at all, and the loop then clears it at the first path
    // that did not fail. With content /a and /b and only /a failed, the result is false and
    // contentNotRead holds /a; with both failed it stays true.
    m_bNoContentRead = ptrContent && !ptrContent->ScanContent.empty();
    // The conditional yields a temporary list, a copy of the content or an empty one, which lives
    // as long as the loop. A null configuration thus simply gives no iterations.
    for (const std::string& content : ptrContent ? ptrContent->ScanContent : std::list<std::string>())
    {
        const bool bFailed = failedPaths.count(content) > 0;
        m_bNoContentRead = m_bNoContentRead && bFailed;
        if (bFailed)
            m_ownFailures.contentNotRead.push_back(content);
    }
    // The stream stays open until Cleanup, so buffered lines are pushed out now.
    if (bResultsFile)
        std::fflush(m_backupResultsFile);

    // A list whose lines were all skipped by rules leaves the callback and the job manager
    // untouched.
    if (nFailed > 0)
    {
        m_ptrScanJobCallback->SetSCContentFailed(true);
        LOG(0, "Updating %d folders failed in scan", nFailed);
        std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
        if (!ptrClient)
            LOG(-1, "No job-manager client: %d scan failures not reported", nFailed);
        else
        {
            if (!ptrClient->addScanFolderFailures(nFailed))
                LOG(-1, "addScanFolderFailures failed");
            FXErrorUtil::Ignore(ptrClient->updateInfo(false, nullptr), FXLOC, "the figures go again with the next update");
            // The item names are streamed into the client before the pending cause is set. They
            // were encoded when collected above.
            ptrClient->AsInherited() << strFailedItems;
            if (!ptrClient->setPendingCauseAndEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kScanFolderFailures), 6, 0,
                                                    false, 300, false, 0, 0, 0, 0))
                LOG(-1, "The pending cause 0x%08x could not be set", FXEventId::kScanFolderFailures);
        }
    }
    return CZuError::Success();
}

// Relies on ReportFailedFiles having filled contentNotRead; before that the list of paths in the
// cause would be empty.
CZuError CScanJobProxyClient::NoContentReadFailure()
{
    // As a file-system job whose content could not be scanned: the job fails with the no-content
    // event, and hands on no reference time (an incremental after it would take for backed up
    // what was never read).
    FailWithNoContent();
    std::string strPaths;
    // Paths are encoded and joined with ", ", so /a and /b become "/a, /b" if encoding leaves them
    // as they are.
    for (const std::string& content : m_ownFailures.contentNotRead)
        strPaths += (strPaths.empty() ? "" : ", ") + escapeFileName(content);
    const CZuError cause = NoContentRead(m_clientHost, strPaths);
    return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, cause, "%s", CScanJobFileSystem::kNoContentScanned)
        .Advise(EAdvice::eNoContentScanned);
}

CZuError CScanJobProxyClient::NoContentRead(const std::string& strHost, const std::string& strPaths)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kPathNotFound, kNoContentRead, strHost.c_str(), strPaths.c_str())
        .Advise(EAdvice::eClientHostReadNothing, {strHost});
}

// The caller's structure is left unchanged when the answer is false.
bool CScanJobProxyClient::GetOwnFailures(SOwnFailures& failures) const
{
    if (!m_bFailureListRead)
        return false;
    failures = m_ownFailures;
    return true;
}

// Checks every level of the id before touching the disk, then leaves an existing state file as it
// is, so the time recorded by the first successful call is kept.
CZuError CScanJobProxyClient::CreateVMSBackupAttStateFile()
{
    // Each ":" of the application id adds a folder level below the client's job-results
    // directory; a level "." or ".." (or an empty one) would leave that directory.
    std::vector<std::string> levels;
    // Splits at each colon. For "12:3" the first pass takes "12" and moves start to 3, the second
    // finds no further colon, takes "3" and ends the loop, giving <job results>/12/3. An empty id
    // or "12::3" produces an empty level and is refused.
    size_t start = 0;
    for (;;)
    {
        const size_t colon = m_applicationId.find(':', start);
        const std::string level = m_applicationId.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (level.empty() || level == "." || level == ".." || level.find('/') != std::string::npos)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Application id [%s] cannot name a state-file folder",
                                           m_applicationId.c_str());
        levels.push_back(level);
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    std::string strFolder = m_jobResultsDirectory;
    for (const std::string& level : levels)
        FXPath::Append(strFolder, level, 0);
    std::string strFile = strFolder;
    FXPath::Append(strFile, kVMSStateFile, 0);

    struct stat status;
    // lstat does not follow links, so a symbolic link of this name counts as existing even if its
    // target is gone.
    if (::lstat(strFile.c_str(), &status) == 0)
    {
        LOG(0, "VMSBackupAtt State file [%s] already exists. Skipping its creation.", strFile.c_str());
        return CZuError::Success();
    }
    // Serves the log only; the folders are requested below whatever the answer is.
    if (::lstat(strFolder.c_str(), &status) != 0)
        LOG(3, "destination folder does not exists. will create %s", strFolder.c_str());
    CZuError folderError = FXFile::CreateFoldersIteratively(strFolder);
    if (folderError.IsError())
        return folderError.Push(FXLOC, "Cannot create the state-file folder [%s]", strFolder.c_str());

    const unsigned uNow = unsigned(std::time(nullptr));
    LOG(1, "Opened VMSBackupAtt State File, FileName=[%s]", strFile.c_str());
    // The content is the time in seconds as plain decimal digits without a line break. Mode 0640
    // lets the owner write, the group read and others do neither.
    CZuError error = CAtomicFileWriter::WriteWholeFile(strFile, std::to_string(uNow), 0640);
    if (error.IsError())
    {
        LOG(0, "Failed to write the current time [%u] to the file", uNow);
        return error.Push(FXLOC, "Failed to open state file [%s] for writing", strFile.c_str());
    }
    LOG(3, "current time [%u] written on the file", uNow);
    LOG(0, "VMSBackupAtt State File [%s] successfully created.", strFile.c_str());
    return CZuError::Success();
}
