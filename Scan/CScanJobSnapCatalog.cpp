// CScanJobSnapCatalog: command line and life cycle.
#include "Scan/CScanJobSnapCatalog.h"

#include <algorithm>
#include <list>

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/EvTask.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CJobNumberOption.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobSnapCatalogCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContentSnapCatalog.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// The job-manager task option that says whether the job follows mount points.
const uint32_t kTaskOptionFollowMountPoints = 0x6c58a94c;
}  // namespace

// These values hold until ProcessCommandLine runs. It overwrites m_bDCFreezed with whether
// "-dcfreezed" was given, so the initial true does not outlast a successful parse.
CScanJobSnapCatalog::CScanJobSnapCatalog()
    : m_llSnapJobId(0), m_bDCFreezed(true), m_bSnapRefTimeOptional(false), m_bCacheDB(false), m_bAutoMountShare(false)
{
}

CScanJobSnapCatalog::~CScanJobSnapCatalog() {}

std::string CScanJobSnapCatalog::AsString() const
{
    return CScanJobFileSystem::AsString() + "/SnapCatalog";
}

// Reads the options in an order that settles m_nRefTime: the base class's value, then the
// snapshot's time unless the backup type is 1, then "pcr". For example, with --snapRefTime 1000
// and pcr 900 the scan start is 1000 and the reference time 900.
CZuError CScanJobSnapCatalog::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJobFileSystem::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    error = CArguments::GetStowkeepName(ptrArgs, m_strStowkeepName);
    if (error.IsError())
        return error.Push(FXLOC, "GetStowkeepName failed");
    // The last true-up time goes on as decimal text, read as its entry of the option list says.
    bool bLastTrueUpGiven = false;
    uint64_t ullLastTrueUp = 0;
    error = CJobNumberOption::GetIfGiven(ptrArgs, "ltr", bLastTrueUpGiven, ullLastTrueUp);
    if (error.IsError())
        return error.Push(FXLOC);
    if (bLastTrueUpGiven)
    {
        LOG(3, "ltr is set");
        m_strLastTrueUpTime = std::to_string(ullLastTrueUp);
    }

    // The snapshot's time: "--snapRefTime", or "-iRef" where the time is optional. A text that is
    // not wholly a time refuses the command line; nothing is mounted or scanned then.
    bool bHaveSnapTime = true;
    int64_t llSnapTime = 0;
    error = CJobNumberOption::GetSigned(ptrArgs, "-snapRefTime", llSnapTime);
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        // ProcessCommandLineAfterSnapJob sets the flag for jobs that run after a snapshot job; for
        // the catalog itself a missing time ends the parsing.
        if (!m_bSnapRefTimeOptional)
            return error.Push(FXLOC, "The Catalog phase require argument --snapRefTime");
        error = CJobNumberOption::GetSigned(ptrArgs, "iRef", llSnapTime);
        if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
        {
            // Neither option was given, which is allowed here: the reference time keeps its
            // earlier value and no scan start is written.
            bHaveSnapTime = false;
            error = CZuError::Success();
        }
    }
    // Catches a malformed value from either option; a missing one was dealt with above.
    if (error.IsError())
        return error.Push(FXLOC);
    // Backup type 1 does not take the snapshot's time as its reference, though the time is still
    // written as the scan start below.
    if (bHaveSnapTime && GetBackupType() != 1)
    {
        m_nRefTime = llSnapTime;
        LOG(0, "=== SNAP JOB REFERENCE TIME is %s ===", CTimeStamp::FromUnixTime(m_nRefTime).AsLocalDateTimeString().c_str());
    }

    CBagPtr ptrBag;
    error = GetCallbackOptionsBag(FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions", ptrBag);
    if (error.IsError())
        return error.Push(FXLOC);
    // The scan starts at the snapshot's time; the next phase's reference time is that time.
    if (bHaveSnapTime)
        idScanStartTime.Write(*ptrBag, llSnapTime);

    // In the catalog phase the running job is the snapshot job itself.
    // ProcessCommandLineAfterSnapJob later replaces this id with the one from "sjid".
    m_llSnapJobId = m_llJobId;
    m_bDCFreezed = !ptrArgs->GetOption("-dcfreezed").IsError();
    // Presence is tested first so that a missing "pcr" is accepted while a malformed one still
    // fails the command line.
    if (!ptrArgs->GetOption("pcr").IsError())
    {
        int64_t llPreviousCatalogTime = 0;
        error = CJobNumberOption::GetSigned(ptrArgs, "pcr", llPreviousCatalogTime);
        if (error.IsError())
            return error.Push(FXLOC);
        m_nRefTime = llPreviousCatalogTime;
    }
    if (!ptrArgs->GetOption("amsd").IsError())
        m_bAutoMountShare = true;
    return CZuError::Success();
}

// Obtains the snapshot manager, runs the file system setup and then ties the manager to the
// snapshot job. Prepare refuses to run without the manager obtained here.
CZuError CScanJobSnapCatalog::Configure()
{
    CZuError error = KhSnapBackupManager::getInstance(m_ptrSnapBackupManager);
    if (error.IsError())
        return error.Push(FXLOC);
    EvTask task(m_llJobId, 0, 0, false);
    m_ptrSnapBackupManager->SetCatalogJob(true);

    error = CScanJobFileSystem::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    // An empty text means "ltr" was not given, and then the bag gets no entry.
    if (!m_strLastTrueUpTime.empty())
        idLastTrueUpJobTime.Write(*ptrBag, m_strLastTrueUpTime);

    // The content is tested after the base setup. The resource file must come out of the index
    // before the flags are set, so a failed fetch leaves the job unmarked.
    if (m_ptrSubclientContent && m_ptrSubclientContent->IsCacheDBBackup())
    {
        error = GetCacheDBResourceFileFromIndex();
        if (error.IsError())
            return error.Push(FXLOC);
        m_bCacheDB = true;
        idCacheDBBackup.Write(*ptrBag, true);
    }

    // The manager is opened for the snapshot job, which differs from the running job in a backup
    // copy; PrepareAfterSnapJob hands over the running job's id later.
    error = m_ptrSnapBackupManager->InitSnapJob(m_llSnapJobId, m_uRealmsetId, m_strApplicationId);
    if (error.IsError())
        return error.Push(FXLOC);
    idDCFreezeDoneByQDFSSnap.Write(*ptrBag, m_bDCFreezed);

    bool bFollowMountPoints = false;
    // An option that cannot be read counts as disabled and does not stop the job.
    error = task.getOptionBool(kTaskOptionFollowMountPoints, bFollowMountPoints, nullptr);
    if (error.IsError())
    {
        LOG(-1, "Failed to get Follow MountPoint option state: %s", error.AsString().c_str());
        bFollowMountPoints = false;
    }
    LOG(0, "Follow MountPoint option [%s]", bFollowMountPoints ? "ENABLED" : "DISABLED");
    // The setting is switched on here but not off, so a disabled option leaves the existing state
    // alone.
    if (bFollowMountPoints)
        SetFollowMountPoints(true);
    return CZuError::Success();
}

// Derived jobs override this to choose their own content class; the reference time passed in goes
// to the content.
CZuError CScanJobSnapCatalog::Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime)
{
    m_ptrSubclientContent = MakeNoThrow<CSubclientContentSnapCatalog>(m_strApplicationId, m_strClientName, tsReferenceTime);
    if (!m_ptrSubclientContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

// Gives the manager its job data, mounts the snapshots and builds the path mapping from the
// mounts. The content check at the end depends on each of these steps.
CZuError CScanJobSnapCatalog::Prepare()
{
    if (!m_ptrSnapBackupManager)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No snapshot backup manager is loaded");
    // For a backup copy this is already the job's own folder, because Configure has moved it.
    m_ptrSnapBackupManager->SetSubclientResultsFolder(m_strResultFolderForSubclient);
    m_ptrSnapBackupManager->SetStowkeepName(m_strStowkeepName);
    m_ptrSnapBackupManager->SetJobToken(m_strJobToken);
    m_ptrSnapBackupManager->SetBackupType(m_ulBackupType);
    if (IsDistributedBackupJob())
        m_ptrSnapBackupManager->SetMultiNodeJob(true);

    // Both settings are forced off whatever the configuration says, before the base preparation
    // runs.
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
    {
        idFollowSymLink.Write(*ptrBag, false);
        LOG(0, "Follow symbolic links path is disabled for Snap jobs");
        idHardLinkEnable.Write(*ptrBag, false);
        LOG(0, "HardLink Backup and Restore disabled for Snap jobs");
    }

    // The earlier catalog's reuse file describes the collect files this catalog is about to
    // replace: it goes before they do, so that a catalog stopped anywhere (killed, failed) never
    // leaves it beside collect files it does not describe. The new one is written at the end.
    RemoveEarlierReuseFile();
    CZuError error = CScanJobFileSystem::Prepare();
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrSnapBackupManager->MountSnapshots();
    if (error.IsError())
        return error.Push(FXLOC);

    std::shared_ptr<CContentMapper> ptrMapper = MakeNoThrow<CContentMapper>();
    if (!ptrMapper)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The map is read after MountSnapshots because it pairs source paths with their mount paths.
    ptrMapper->SetMappingTable(m_ptrSnapBackupManager->GetMountPathMap());
    m_ptrContentMapper = ptrMapper;

    KhSnapBackupManager::StringMap mapSourceToArchiveFile;
    error = m_ptrSnapBackupManager->GetSnapArchFileSourcePathMap(mapSourceToArchiveFile);
    if (error.IsError())
        return error.Push(FXLOC);
    // Turns the map round: the manager gives source path to archive file number as decimal text,
    // and the lookup needs the number as key. An entry "/data" with "42" becomes
    // m_mapArchiveFiles[42] = "/data".
    for (const auto& entry : mapSourceToArchiveFile)
        m_mapArchiveFiles[std::strtoull(entry.second.c_str(), nullptr, 10)] = entry.first;

    // The archive file map can be handed just to a snapshot catalog callback, so a missing
    // callback or one of another kind ends the preparation.
    std::shared_ptr<CScanJobSnapCatalogCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanJobSnapCatalogCallback>(m_ptrScanJobCallback);
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError,
                                       "The callback %s is no snapshot catalog callback (CScanJobSnapCatalogCallback)",
                                       m_ptrScanJobCallback ? m_ptrScanJobCallback->AsString().c_str() : "(none)");
    ptrCallback->SetSnapArchFileSourcePathMap(m_mapArchiveFiles);

    error = NASShareAutoMountProcessing();
    if (error.IsError())
        return error.Push(FXLOC);
    // This must follow the creation of the mapper, because without one the check passes any
    // content.
    error = CheckContentIsInSnapshots();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Collects each absolute content path that has no local path in a mounted snapshot and is no raw
// device. With a snapshot of /data alone, content "/data/a" is held, "*.log" is passed over for
// lacking a leading slash, and "/other" is reported.
CZuError CScanJobSnapCatalog::CheckContentIsInSnapshots() const
{
    // A cache database's paths come from the snapshot job's index, not from the content.
    if (m_bCacheDB || !m_ptrSubclientContent || !m_ptrContentMapper)
        return CZuError::Success();
    CScanContentConfigurationPtr ptrConfiguration = m_ptrSubclientContent->GetConfiguration();
    if (!ptrConfiguration)
        return CZuError::Success();
    std::list<std::string> listRawDevices;
    bool bRawDevicesAsked = false;
    std::vector<std::string> missing;
    for (const std::string& strPath : ptrConfiguration->ScanContent)
    {
        // Only a path is held by a snapshot; a name matched anywhere is looked for within them.
        if (strPath.empty() || strPath[0] != '/' || !m_ptrContentMapper->GetLocalPathOf(strPath).empty())
            continue;
        // A raw device of the snapshot job is no snapshot's folder: the catalog takes it as a raw
        // item (the manager is asked once, for content no snapshot holds).
        if (!bRawDevicesAsked && m_ptrSnapBackupManager)
            m_ptrSnapBackupManager->GetRawDeviceList(listRawDevices);
        // Set even when the list came back empty, so the manager is not asked again for the next
        // path.
        bRawDevicesAsked = true;
        if (std::find(listRawDevices.begin(), listRawDevices.end(), strPath) != listRawDevices.end())
            continue;
        missing.push_back(strPath);
    }
    if (missing.empty())
        return CZuError::Success();
    // The keys of the mapping table are the source paths the snapshots were taken of; they serve
    // the error text alone.
    std::vector<std::string> sources;
    for (const auto& entry : m_ptrContentMapper->GetMappingTable())
        sources.push_back(entry.first);
    // The live tree is never read in a snapshot's place.
    return ContentNotInSnapshots(m_llSnapJobId, missing, sources);
}

// Builds the error and its advice without touching the job, and so returns an error on each call.
// The text names every missing path, while the advice carries the job id and the first path.
CZuError CScanJobSnapCatalog::ContentNotInSnapshots(int64_t llSnapJob, const std::vector<std::string>& missing,
                                                    const std::vector<std::string>& sources)
{
    // The separator depends on whether the text is still empty: "/a" and "/b" give "[/a], [/b]".
    const auto listed = [](const std::vector<std::string>& paths) {
        std::string text;
        for (const std::string& path : paths)
            text += (text.empty() ? "[" : ", [") + path + "]";
        return text;
    };
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No snapshot of job %lld holds the content %s; its snapshots are of %s",
                                   static_cast<long long>(llSnapJob), listed(missing).c_str(),
                                   sources.empty() ? "nothing" : listed(sources).c_str())
        .Advise(EAdvice::eSnapshotLacksContent, {std::to_string(llSnapJob), missing.empty() ? std::string() : missing.front()});
}

CZuError CScanJobSnapCatalog::Run()
{
    return CScanJobFileSystem::Run();
}

// Finishes the phase and returns success at each exit; failures are passed on through m_bFailPhase
// instead. Later steps therefore still run after an earlier one fails.
CZuError CScanJobSnapCatalog::Cleanup()
{
    LOG(10, "m_bFailPhase value = %d", int(m_bFailPhase));
    // A virtual call, so a backup copy with scan writes its ancestors in its own way.
    CZuError error = AddAncestorsToArchiveCollectFile();
    if (error.IsError())
    {
        LOG(-1, "AddAncestorsToArchiveCollectFile error %s", error.AsString().c_str());
        m_bFailPhase = true;
    }
    error = CScanJobFileSystem::Cleanup();
    if (error.IsError())
    {
        LOG(-1, "Inherited::Cleanup - Error %s", error.AsString().c_str());
        m_bFailPhase = true;
    }
    if (!m_ptrSnapBackupManager)
        return CZuError::Success();
    // The reuse file is saved when nothing has failed so far, including the two steps above.
    if (!m_bFailJob && !m_bFailPhase)
    {
        error = SaveSnapInformation();
        if (error.IsError())
        {
            LOG(-1, "SaveSnapInformation - Error %s", error.AsString().c_str());
            m_bFailPhase = true;
        }
    }
    // Tested afresh and not as an else branch, since a failed save has just raised the flag and
    // must also lead to the unmount. After a success this method leaves the snapshots mounted.
    if (m_bFailJob || m_bFailPhase)
    {
        // An earlier catalog's reuse file would be taken for this one's.
        RemoveEarlierReuseFile();
        error = m_ptrSnapBackupManager->UnmountSnapshots();
        if (error.IsError())
            LOG(-1, "Fail to un-mount snap:%s", error.AsString().c_str());
    }
    return CZuError::Success();
}

// Runs before the collect files are replaced and again after a failure. Without a file name
// factory there is no name to remove, and a file that does not exist is no error.
void CScanJobSnapCatalog::RemoveEarlierReuseFile()
{
    if (!m_ptrFileNameFactory)
        return;
    const std::string strFile = m_ptrFileNameFactory->GetSnapInformation();
    CZuError error = FXFile::RemoveFile(strFile);
    if (!error.IsError())
        LOG(0, "Removed the reuse file [%s]: it describes no collect files of this catalog", strFile.c_str());
    else if (!FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        // The catalog's own reuse file replaces it at the end, or the phase fails with the
        // event of a reuse file that cannot be written.
        LOG(-1, "Cannot remove the reuse file: %s", error.AsString().c_str());
}

// Reaches the bag through the callback's scanner options. The caller picks the code and text for a
// missing bag, and missing options count as the same case.
CZuError CScanJobSnapCatalog::GetCallbackOptionsBag(uint32_t uNoBagError, const char* pszNoBag, CBagPtr& ptrBag) const
{
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Scan callback is not initialized");
    std::shared_ptr<CScannerOptions> ptrOptions;
    CZuError error = m_ptrScanJobCallback->GetScannerOptionsInstance(ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, uNoBagError, "%s", pszNoBag);
    return CZuError::Success();
}

// Falls back to the source path when there is no mapper or no mapping, so a caller cannot tell
// from the result whether a snapshot holds the path.
std::string CScanJobSnapCatalog::LocalPathOf(const std::string& strSourcePath) const
{
    if (!m_ptrContentMapper)
        return strSourcePath;
    const std::string strLocal = m_ptrContentMapper->GetLocalPathOf(strSourcePath);
    return strLocal.empty() ? strSourcePath : strLocal;
}

// Sending is best effort: without an event sink the text goes to the log and the caller is not
// told.
void CScanJobSnapCatalog::SendJobEvent(const CZuError& event) const
{
    ISendEventInterfacePtr ptrEvents = ISendEventInterface::GetInstance();
    if (ptrEvents)
        ptrEvents->SendMajorEvent(event, m_llJobId, 0);
    else
        LOG(-1, "No event sink for the job event: %s", event.AsString().c_str());
}

// Replaces the content set up by the base configuration and loads it. A null pointer returns
// before the current content or the failure flag is changed.
CZuError CScanJobSnapCatalog::LoadReplacementContent(const std::shared_ptr<CSubclientContent>& ptrContent)
{
    if (!ptrContent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The member is assigned first because the parameter step works on the job's content; after a
    // failed load the new content stays in place.
    m_ptrSubclientContent = ptrContent;
    CZuError error = Configure_SubclientContentParameters();
    if (!error.IsError())
        error = m_ptrSubclientContent->Process();
    if (!error.IsError())
        return CZuError::Success();
    // This also steers Cleanup, which then saves no reuse file and unmounts the snapshots.
    m_bFailJob = true;
    std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
    if (ptrJobClient)
        ptrJobClient->setPendingCauseAndCriticalEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kContentLoadFailed), 0, false,
                                                      300, false, 0, 0, 0, 0);
    else
        LOG(-1, "No job-manager client: the failed content load is not reported as an event");
    // The content error's own code, not the flag that it is one.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to get scan content (%d) - (%s)", int(error.GetErrorCode()),
                                   error.AsString(eErrorOutputText).c_str());
}

// Shared command-line handling for jobs that follow a snapshot job; "sjid" is required.
CZuError CScanJobSnapCatalog::ProcessCommandLineAfterSnapJob(const std::shared_ptr<CCommandLineArguments>& ptrArgs)
{
    // Must be set before the parsing, which reads it to decide whether a missing snapshot time is
    // an error.
    m_bSnapRefTimeOptional = true;
    // The class name is needed: a virtual call would enter the derived override, which calls this
    // method, and never end.
    CZuError error = CScanJobSnapCatalog::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    // Read after the common parsing, which stores the running job's own id in this member.
    error = CJobNumberOption::GetSigned(ptrArgs, "sjid", m_llSnapJobId);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=sjid");
    return CZuError::Success();
}

CZuError CScanJobSnapCatalog::PrepareAfterSnapJob()
{
    // The manager was set up with the snapshot job's id and gets the running job's before anything
    // is mounted. A missing manager is passed over here and refused by Prepare.
    if (m_ptrSnapBackupManager)
        m_ptrSnapBackupManager->SetJobId(m_llJobId);
    // Named explicitly for the same reason as in the command-line step: the derived Prepare calls
    // this method.
    CZuError error = CScanJobSnapCatalog::Prepare();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
