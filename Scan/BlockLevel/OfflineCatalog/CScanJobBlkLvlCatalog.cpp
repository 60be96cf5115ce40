/*
 * Drives the catalog job from its options to its clean-up, mostly by wrapping the file-system
 * job's steps and passing values through the options bag. Command-line handling fills the bag,
 * configuration resolves the identity, finds and mounts the volumes and builds the path mapping,
 * and preparation opens a new dir-change image beside the previous one. Clean-up then stops the
 * transmitters, carries the index forward, unmounts, and either promotes the new image or removes
 * it. A failing step raises one shared flag, and that flag has to be up before the image is
 * handled, because it decides which image the next catalog compares against.
 */
#include "Scan/BlockLevel/OfflineCatalog/CScanJobBlkLvlCatalog.h"
#include "Scan/CloseGroupDirChangeFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/JobManager/QDBkpLevel.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Platform/Services/CSubclientDirHandler.h"
#include "Scan/BlockLevel/OfflineCatalog/CScanJobBlkLvlCatalogCallback.h"
#include "Scan/CDirectIndexJobSupport.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CJobNumberOption.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/COutputResources.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

CScanJobBlkLvlCatalog::CScanJobBlkLvlCatalog()
    : m_ullClientId(0), m_ullBackupSetId(0), m_ullSourceJobId(0), m_bStepFailed(false)
{
}

CScanJobBlkLvlCatalog::~CScanJobBlkLvlCatalog() {}

// Joins two sources: the flag raised by the steps of this class and the failure mark kept by the
// job itself. The steps below only ever raise m_bStepFailed, so a later success cannot hide an
// earlier failure.
bool CScanJobBlkLvlCatalog::JobFailed() const { return m_bStepFailed || isFailJobSet(); }

CZuError CScanJobBlkLvlCatalog::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScanJobCallback not set for %s", AsString().c_str());
    // The options are fetched before the base class parses anything, because the bag they own must
    // already hold the cataloging key when the base call below runs.
    CZuError error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    // The Unix callback reads this key as a number.
    Id::idUseIdxLogWriterBasedCataloging.Write(*ptrBag, uint64_t(1));
    error = CScanJobFileSystem::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    // Written after the base class has processed the command line, so that this value stands
    // whatever the base put there.
    Id::idEnableFolderLevelMultithread.Write(*ptrBag, false);

    // The source job goes into the bag as decimal text; its readers convert it (a value that is
    // no job id is refused here, so no query ever runs for job 0).
    uint64_t ullSourceJob = 0;
    error = CJobNumberOption::Get(ptrArgs, "srcJob", ullSourceJob);
    if (error.IsError())
        return error.Push(FXLOC);
    // Turning the number back into text gives the bag one spelling whatever the user typed:
    // \"0x1F\" becomes 31 and is stored as \"31\", \"010\" becomes 8 and is stored as \"8\".
    // ParseJobIdText then checks that text and fills m_ullSourceJobId, so the member and the two
    // bag entries agree.
    std::string strText = std::to_string(ullSourceJob);
    error = CDirectIndexJobSupport::ParseJobIdText(strText, m_ullSourceJobId);
    if (error.IsError())
        return error.Push(FXLOC, "Option srcJob");
    Id::idSnapJobID.Write(*ptrBag, strText);
    Id::idBackupJobID.Write(*ptrBag, strText);

    uint64_t ullArchiveFileId = 0;
    error = CDirectIndexJobSupport::GetSourceDataArchFileId(GetOptionsBag().get(), GetRealmsetId(), m_llJobId, ullArchiveFileId);
    if (error.IsError())
        return error.Push(FXLOC);
    Id::idArchiveFileId.Write(*ptrBag, ullArchiveFileId);

    error = ptrArgs->GetOption("d", strText);
    if (error.IsError())
        return error.Push(FXLOC);
    // Configure_InitializeSubclientDirHandler reads this name back from the bag, as it does the
    // archive file id and the zero written next for the last catalog job.
    Id::idStowkeep.Write(*ptrBag, strText);
    // The last successful catalog job is not asked for: the dir handler merges the source job.
    Id::idLastCatalogJobID.Write(*ptrBag, uint64_t(0));

    error = ptrArgs->GetOption("cn", strText);
    if (error.IsError())
        return error.Push(FXLOC);
    Id::idClientName.Write(*ptrBag, strText);
    // The images are mounted on the client itself.
    m_strClientHostName = strText;
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Configure_PreConfig()
{
    // The job's event sink comes first: every later step may send events.
    CZuError error = InstallEventSink();
    if (error.IsError())
        return error.Push(FXLOC);
    error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    CDirectIndexJobSupport::SIdentity identity;
    error = CDirectIndexJobSupport::ResolveIdentity(m_strApplicationId, identity);
    if (error.IsError())
        return error.Push(FXLOC);
    // The identity is kept twice: as members for this job's own use, and in the bag for code that
    // sees only the options. Both copies come from the same resolved structure, so a change to one
    // needs the same change to the other.
    m_ullClientId = identity.ullClientId;
    m_ullBackupSetId = identity.ullBackupSetId;
    m_strBackupSetGuid = identity.strBackupSetGuid;
    CDirectIndexJobSupport::PublishIdentity(*ptrBag, identity);
    m_ptrScanJobCallback->SetJobId(m_llJobId);
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime)
{
    CZuError error = CScanJobFileSystem::Configure_InitializeSubclientContent(tsReferenceTime);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Configure_PostConfig()
{
    // The base step goes first so that the two scanner switches below have the last word; written
    // earlier, they could be overwritten by it.
    CZuError error = CScanJobFileSystem::Configure_PostConfig();
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
    {
        Id::idDataClassificationScanner.Write(*ptrBag, false);
        Id::idChangeJournalScanner.Write(*ptrBag, false);
    }
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Configure()
{
    // The steps after the base configuration form a chain in which each runs only if the one
    // before succeeded: find the volumes, mount them, then build the mapping from their mount
    // paths. Any failure in the chain raises the failure flag. Volumes already mounted by then are
    // not released here; that is left to Cleanup_PostCleanup.
    CZuError error = CScanJobFileSystem::Configure();
    if (!error.IsError())
    {
        // The volumes' index documents go to the results folder.
        CBagPtr ptrBag = GetOptionsBag();
        if (ptrBag)
            Id::idTransmitterJobResultsDir.Write(*ptrBag, GetResultFolderForSubclient());
        // This result is kept in a variable of its own so that a dir handler failure is logged
        // without breaking the chain: the volumes are still looked up and mounted.
        CZuError handlerError = Configure_InitializeSubclientDirHandler();
        if (handlerError.IsError())
            LOG(-1, "Configure_InitializeSubclientDirHandler failed with error [%s]",
                handlerError.AsString(eErrorOutputText).c_str());
        error = GetPseudoSnapArchiveFileIDInfo();
    }
    if (!error.IsError())
        error = LiveMountVolumes();
    if (!error.IsError())
        error = Configure_InitializeContentMapper();
    if (error.IsError())
    {
        m_bStepFailed = true;
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Configure_InitializeSubclientDirHandler()
{
    CBagPtr ptrBag = GetOptionsBag();
    std::string strStowkeep;
    // The zeros and the empty name are what the handler is built with when there is no bag.
    uint64_t ullArchiveFileId = 0, ullSubclientId = 0, ullLastCatalogJob = 0;
    if (ptrBag)
    {
        Id::idStowkeep.TryRead(*ptrBag, strStowkeep);
        Id::idArchiveFileId.TryRead(*ptrBag, ullArchiveFileId);
        Id::idAppId.TryRead(*ptrBag, ullSubclientId);
        Id::idLastCatalogJobID.TryRead(*ptrBag, ullLastCatalogJob);
    }
    m_ptrDirHandler = MakeNoThrow<CSubclientDirHandler>(GetRealmsetId(), ullSubclientId, m_llJobId, ullLastCatalogJob,
                                                        CTimeStamp(), GetBackupType(), GetJobToken(), strStowkeep,
                                                        ullArchiveFileId, GetResultFolderForSubclient(),
                                                        std::list<std::string>());
    if (!m_ptrDirHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = m_ptrDirHandler->Initialize(false);
    if (error.IsError())
        return error.Push(FXLOC);
    // Reached only after a successful Initialize. The last catalog job passed to the constructor
    // is the 0 from the command-line step, so it is this call that names the job to merge from.
    m_ptrDirHandler->SetMergeRFCFromGivenJob(int64_t(m_ullSourceJobId));
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Configure_InitializeContentMapper()
{
    std::shared_ptr<CContentMapper> ptrMapper = MakeNoThrow<CContentMapper>();
    if (!ptrMapper)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Maps each volume's source name to the place where its image is mounted, for example
    // \"/data/\" to \"/mnt/img1\". The strings are copied, so this must run after the mounts: a
    // mount path filled in later would not reach the mapper. If a volume name occurs twice,
    // emplace keeps the first mount path.
    std::map<std::string, std::string> mapPaths;
    for (const CVolumeInfoPtr& ptrVolume : m_listVolumes)
        mapPaths.emplace(ptrVolume->strVolumeName, ptrVolume->strMountPath);
    ptrMapper->SetMappingTable(mapPaths);
    // Kept as a member too, because Prepare hands the same mapper to the dir-change image; scan
    // and image then translate paths by one table.
    m_ptrContentMapper = ptrMapper;
    m_ptrScanJobCallback->SetContentMapper(ptrMapper);
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Prepare()
{
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        Id::idStaleFSCheckRequired.Write(*ptrBag, true);
    // Leftovers go before Init opens the temporary image, so that the deletion cannot hit a file
    // of the current run.
    FXErrorUtil::Ignore(m_ptrFileNameFactory->DeleteSubclientFiles(), FXLOC, "work files of an earlier run are only in the way");
    CZuError error = IncrementalDirChange::Init(m_llJobId, m_ptrFileNameFactory->ConsolidatedDirChangeTemp(), m_ptrContentMapper,
                                                m_ptrScanJobCallback->GetTrueUpFlag(), m_bIncrImageMode, true);
    if (error.IsError())
    {
        m_bStepFailed = true;
        return error.Push(FXLOC, "failed to initialize incremental dir-change");
    }
    std::string strPrevious = m_ptrFileNameFactory->GetResultsFolderForSubclient();
    FXPath::Append(strPrevious, kDirChangeFile, 0);
    // This is the file that a successful earlier catalog left behind through the rename in
    // clean-up. On the first catalog it does not exist, the whole block is skipped and no previous
    // image is set. When it exists, the same path serves as both previous and reference image, and
    // the new image keeps growing separately in the temporary file.
    if (FXFile::DoesFileExist(strPrevious))
    {
        LOG(-1, "%s is set as previous job dir change", strPrevious.c_str());
        m_ptrScanJobCallback->SetPreviousJobDirChangePath(strPrevious);
        m_ptrScanJobCallback->SetReferenceDirChangePath(strPrevious);
        FXErrorUtil::Ignore(IncrementalDirChange::SetPreviousBackingFile(strPrevious), FXLOC,
                            "an unreadable previous image leaves every item new");
        IncrementalDirChange::SetIncludeFiles(true);
    }
    m_ptrScanJobCallback->SetReferenceTime64(m_nRefTime);
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Run()
{
    CZuError error = CScanJobFileSystem::Run();
    if (error.IsError())
    {
        // Raised here so that clean-up, which runs as a separate step, knows that the scan is
        // incomplete and discards its image.
        m_bStepFailed = true;
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Cleanup_PostCleanup()
{
    std::shared_ptr<CScanJobBlkLvlCatalogCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanJobBlkLvlCatalogCallback>(m_ptrScanJobCallback);
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError,
                                       "The callback %s is no block-level catalog callback (CScanJobBlkLvlCatalogCallback)",
                                       m_ptrScanJobCallback ? m_ptrScanJobCallback->AsString().c_str() : "(none)");
    // The three steps depend on each other: the carry-forward starts only once the transmitters
    // have stopped without error, and the wait makes sense only after a successful start.
    CZuError error = ptrCallback->FinalizeIdxTransmitter();
    if (!error.IsError())
        error = StartIndexCarryForward();
    if (!error.IsError())
        error = CheckAndWaitForIdxCarryFwdToComplete();
    // The images are unmounted whatever failed before.
    CZuError unmountError = UnmountVolumes();
    // An unmount failure is only logged. It does not raise the failure flag, so a good scan still
    // gets its image promoted.
    if (unmountError.IsError())
        LOG(-1, "Unable to unmount the volumes, it will get auto unmounted on timeout. Error [%s]",
            unmountError.AsString(eErrorOutputText).c_str());
    // Must come before the rename step, which asks JobFailed. If the carry-forward fails, for
    // example, the volumes are unmounted, the flag goes up, the temporary image is deleted, and
    // only then is the carry-forward error returned.
    if (error.IsError())
        m_bStepFailed = true;
    // Called even after an error, because in that case it is what removes the temporary image. The
    // earlier error is reported ahead of this one, and the base clean-up runs only when neither is
    // set.
    CZuError renameError = Cleanup_RenameDCAndOtherImportantFiles();
    if (error.IsError())
        return error.Push(FXLOC);
    if (renameError.IsError())
        return renameError.Push(FXLOC);
    error = CScanJobFileSystem::Cleanup_PostCleanup();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::Cleanup_RenameDCAndOtherImportantFiles()
{
    if (!m_ptrFileNameFactory || !m_ptrScanJobCallback)
        return CZuError::Success();  // the job ended before it had work files
    // Both closes come before the file is moved or deleted, so that nothing here still writes to
    // the image while it changes its name.
    FXErrorUtil::Ignore(IncrementalDirChange::Close(), FXLOC, "the image is judged by its rename below");
    FXErrorUtil::Ignore(CloseGroupDirChangeFiles(m_ptrScanJobCallback->GetListOutputGroupsRef()), FXLOC,
                        "the image is judged by its rename below");
    const std::string strSource = m_ptrFileNameFactory->ConsolidatedDirChangeTemp();
    std::string strTarget = m_ptrFileNameFactory->GetResultsFolderForSubclient();
    FXPath::Append(strTarget, kDirChangeFile, 0);
    if (JobFailed())
    {
        // A half scan must not become the next catalog's previous image: the old one stays.
        LOG(-1, "The job failed: [%s] stays and [%s] is removed", strTarget.c_str(), strSource.c_str());
        // A missing file is no error: the job may have failed before the temporary image was
        // created.
        if (::unlink(strSource.c_str()) != 0 && errno != ENOENT)
            LOG(-1, "Cannot remove [%s]: %s", strSource.c_str(), strerror(errno));
        return CZuError::Success();
    }
    LOG(0, "Rename [%s] to [%s]", strSource.c_str(), strTarget.c_str());
    CZuError error = FXFile::QDMoveFileEx(strSource, strTarget, 1);
    if (error.IsError())
        LOG(-1, "Rename from [%s] to [%s] failed. Error %s", strSource.c_str(), strTarget.c_str(),
            error.AsString(eErrorOutputText).c_str());
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalog::GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager)
{
    ptrManager = MakeNoThrow<CWorkUnitManager>(m_llJobId);
    if (!ptrManager)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Set before the caller starts using the manager, since the scan roots here are mount paths
    // standing for source volumes. If the allocation fails, the caller's pointer is left empty and
    // the error is returned.
    ptrManager->SetMappedRootsAreVolumes(true);
    return CZuError::Success();
}

bool CScanJobBlkLvlCatalog::CheckQuitFlag()
{
    // The local shared pointer keeps the control client alive during the query. Without a callback
    // or a client there is nobody to ask, and the answer is false, meaning carry on.
    std::shared_ptr<QDJobCtrlClient> ptrControl = m_ptrScanJobCallback ? m_ptrScanJobCallback->GetJobCtrlClient() : nullptr;
    return ptrControl && ptrControl->checkQuitFlag() != 0;
}
