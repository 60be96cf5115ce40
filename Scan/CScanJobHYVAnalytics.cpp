/*
 * Reads the command line and sets up the configuration of the job that indexes or catalogues one
 * mounted virtual machine. ProcessCommandLine has to succeed before Configure: it fixes the
 * cataloging mode, has the callback read the mount document, and builds the path mapper from the
 * result. Configure then creates the results folder and publishes what it knows through the
 * options bag, which the scanner parts share with this class. The mode flag decides which options
 * are mandatory, whether guest or local paths are scanned, and whether a subclient dir handler
 * exists.
 */
#include "Scan/CScanJobHYVAnalytics.h"

#include <cctype>
#include <cstdlib>

#include "Base/CAgentHome.h"
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Config/VMIndexingDocuments.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Platform/Services/CSubclientDirHandler.h"
#include "Platform/Services/KJJob.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CJobNumberOption.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobHYVAnalyticsCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubClientContentAnalytics.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
const char* const kSettingsSection = "FileSystemAgent";
const char* const kLogWriterSetting = "nUseIdxLogWriterBasedCataloging";

// Base 0 lets the prefix choose the radix: "16" gives 16, "0x10" gives 16 and "010" gives 8. Empty
// or non-numeric text gives 0, which InitializeCatalogingType takes as "not requested".
uint64_t StrToUl(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 0);
}
}  // namespace

CScanJobHYVAnalytics::CScanJobHYVAnalytics()
    : m_bLogWriterCataloging(false), m_ullLastCatalogJobId(0), m_ullSnapJobId(0), m_bImageKept(false)
{
}

CScanJobHYVAnalytics::~CScanJobHYVAnalytics()
{
    // Drops this job's reference before the other members and the base class parts are destroyed.
    // A holder of the pointer from GetSubclientDirHandler still keeps the handler alive.
    m_ptrDirHandler.reset();
}

std::string CScanJobHYVAnalytics::AsString() const
{
    return CScanJobAnalytics::AsString() + "/HYV";
}

// Gives null both when no callback is set and when the callback is of another type, so each caller
// has to test the result. The command line steps skip their work on null, while
// Configure_InitializeSubclientContent fails.
std::shared_ptr<CScanJobHYVAnalyticsCallback> CScanJobHYVAnalytics::HYVCallback() const
{
    return std::dynamic_pointer_cast<CScanJobHYVAnalyticsCallback>(m_ptrScanJobCallback);
}

bool CScanJobHYVAnalytics::IsValidGuid(const std::string& strGuid)
{
    return VMMountDocument::IsValidGuid(strGuid);
}

// The order of the steps matters. The cataloging step settles the mode, ProcessHYVCIOptions reads
// the mount document and uses that mode, and InitializeContentMapper needs both the mode and the
// mount paths. The first failure ends the sequence.
CZuError CScanJobHYVAnalytics::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJobAnalytics::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    error = ptrArgs->GetOption("vmMountXML", m_strMountXMLPath);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=vmMountXML");
    error = ProcessLogWriterCatalogingCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    error = ProcessHYVCIOptions();
    if (error.IsError())
        return error.Push(FXLOC);
    error = InitializeContentMapper();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Settles the mode and passes it on to the options bag and the callback, so that the three agree.
// Without a callback the command line fails here, which is why later code such as Configure can
// use the callback pointer without testing it.
CZuError CScanJobHYVAnalytics::InitializeCatalogingType(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScanJobCallback not set for %s", AsString().c_str());
    CZuError error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    m_bLogWriterCataloging = false;
    std::string strCatType;
    FXErrorUtil::Ignore(ptrArgs->GetOption("CatType", strCatType), FXLOC, "an absent CatType leaves the choice to the setting");
    // Only a non-zero CatType decides by itself. With "-CatType 1" the setting is not read; with
    // 0, or with the option absent, the setting is still consulted and can turn the mode on, so
    // "-CatType 0" does not force transmitter mode.
    m_bLogWriterCataloging = StrToUl(strCatType) != 0;
    if (!m_bLogWriterCataloging)
    {
        // Starts at zero so that a setting that is not found leaves the mode off.
        uint64_t ullValue = 0;
        if (QDPlatformInfo().getNumber(kSettingsSection, kLogWriterSetting, ullValue) != 0)
            LOG(0, "Found registry key %s with value %lu", kLogWriterSetting, (unsigned long)ullValue);
        m_bLogWriterCataloging = ullValue != 0;
    }
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        Id::idUseIdxLogWriterBasedCataloging.Write(*ptrBag, uint64_t(m_bLogWriterCataloging ? 1 : 0));
    std::shared_ptr<CScanJobHYVAnalyticsCallback> ptrCallback = HYVCallback();
    if (ptrCallback)
        ptrCallback->SetUseLogWriterBasedCatalogingEnabled(m_bLogWriterCataloging);
    return CZuError::Success();
}

// Reads the options that only log-writer mode needs. In transmitter mode it returns before the
// first of them, so a missing bGuid, afid, sjid, d or lcjid is an error in log-writer mode only.
CZuError CScanJobHYVAnalytics::ProcessLogWriterCatalogingCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = InitializeCatalogingType(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!m_bLogWriterCataloging)
    {
        LOG(0, "Log writer based cataloging is not selected");
        return CZuError::Success();
    }
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScannerOptions not provided by %s", AsString().c_str());
    error = ptrArgs->GetOption("bGuid", m_strBackupSetGUID);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=bGuid");
    LOG(0, "BackupSet GUID [ %s ]", m_strBackupSetGUID.c_str());
    Id::idHYVCatalogBackupSetGUID.Write(*ptrBag, m_strBackupSetGUID);
    uint64_t ullArchiveFileId = 0;
    // The archive file id is kept in the bag alone; Configure reads it back from there for the dir
    // handler. The two job numbers below are also kept as members.
    error = CJobNumberOption::Get(ptrArgs, "afid", ullArchiveFileId);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=afid");
    Id::idArchiveFileId.Write(*ptrBag, ullArchiveFileId);
    error = CJobNumberOption::Get(ptrArgs, "sjid", m_ullSnapJobId);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=sjid");
    // The snap job number is stored as text, so 1234 becomes "1234", whereas the archive file id
    // and the last catalog job number are stored as numbers. Code that reads these entries has to
    // use the matching type.
    Id::idSnapJobID.Write(*ptrBag, std::to_string(m_ullSnapJobId));
    std::string strValue;
    error = ptrArgs->GetOption("d", strValue);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=d");
    Id::idStowkeep.Write(*ptrBag, strValue);
    error = CJobNumberOption::Get(ptrArgs, "lcjid", m_ullLastCatalogJobId);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=lcjid");
    Id::idLastCatalogJobID.Write(*ptrBag, m_ullLastCatalogJobId);
    return CZuError::Success();
}

// Has the callback parse the mount document and copies the VM's identity from it. The GUID must be
// settled here because Configure appends it to the results path.
CZuError CScanJobHYVAnalytics::ProcessHYVCIOptions()
{
    // Checked before the callback is looked at, so a missing document fails the command line even
    // when the callback is of another type and would not read it.
    CZuError checked = CScanJobHYVAnalyticsCallback::CheckMountDocument(m_strMountXMLPath);
    if (checked.IsError())
        return checked.Push(FXLOC);
    if (m_ptrScanJobCallback)
        m_ptrScanJobCallback->SetJobId(m_llJobId);
    std::shared_ptr<CScanJobHYVAnalyticsCallback> ptrCallback = HYVCallback();
    if (!ptrCallback)
        return CZuError::Success();
    // The path has to be handed over first, since the callback's ProcessHYVCIOptions reads the
    // document from its own copy of the setting.
    ptrCallback->setMountXMLFile(m_strMountXMLPath);
    CZuError error = ptrCallback->ProcessHYVCIOptions();
    if (error.IsError())
        return error.Push(FXLOC);
    m_strVMGUID = ptrCallback->GetVMGUID();
    m_strVMName = ptrCallback->GetVMName();
    // The GUID names the VM's results folder: nothing but a GUID may leave the subclient folder's
    // place to chance.
    if (!IsValidGuid(m_strVMGUID))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The VM GUID [%s] of the VM mount XML [%s] is not a GUID",
                                       m_strVMGUID.c_str(), m_strMountXMLPath.c_str());
    // The log writer gets the VM's identity as the document gives it.
    CBagPtr ptrBag = GetOptionsBag();
    if (m_bLogWriterCataloging && ptrBag)
    {
        Id::idHYVCatalogVMGUID.Write(*ptrBag, m_strVMGUID);
        Id::idHYVCatalogVMName.Write(*ptrBag, m_strVMName);
    }
    return CZuError::Success();
}

// Builds the table that leads from guest paths to the local folders where they are mounted. Only
// log-writer mode needs it, because only there does the scan content consist of guest paths.
CZuError CScanJobHYVAnalytics::InitializeContentMapper()
{
    if (!m_bLogWriterCataloging)
    {
        LOG(0, "Log writer based cataloging is not selected");
        return CZuError::Success();
    }
    std::shared_ptr<CContentMapper> ptrMapper = MakeNoThrow<CContentMapper>();
    if (!ptrMapper)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    m_ptrContentMapper = ptrMapper;
    std::shared_ptr<CScanJobHYVAnalyticsCallback> ptrCallback = HYVCallback();
    if (ptrCallback)
    {
        // Guest path -> local path; of several local paths of one guest path the first in order wins.
        std::map<std::string, std::string> mapGuestToLocal;
        // The callback's map runs from local to guest path, so each pair is turned round. insert
        // leaves an existing key alone: if /mnt/a and then /mnt/b both stand for /data, /data
        // stays mapped to /mnt/a.
        for (const auto& entry : ptrCallback->GetMountPathMap())
            mapGuestToLocal.insert(std::make_pair(entry.second, entry.first));
        ptrMapper->SetMappingTable(mapGuestToLocal);
        ptrCallback->SetContentMapper(ptrMapper);
    }
    return CZuError::Success();
}

CZuError CScanJobHYVAnalytics::GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager)
{
    // The base class supplies the manager, so its result has to be checked before the pointer is
    // used below. The flag is set in both cataloging modes.
    CZuError error = CScanJobAnalytics::GetWorkUnitManager(ptrManager);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrManager->SetMappedRootsAreVolumes(true);
    return CZuError::Success();
}

// Each step that can fail stores its error in m_stepError before returning it, so the end status
// can name the cause. A step added here should do the same. The closing Configure_RootIsMountPoint
// call is returned directly because it has no failing path.
CZuError CScanJobHYVAnalytics::Configure()
{
    QDDebugFunction trace(2, "CScanJobHYVAnalytics::Configure()");
    CZuError error = KJJob::SetFocusClientName(m_strClientName);
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);
    std::string strFolder;
    error = KJJob::GetFileSystemResultPathForSubclient(m_uRealmsetId, m_uApplicationNumber, strFolder);
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);
    // From here on strFolder means the VM's own folder below the subclient's results folder. The
    // file name factory, the status file, the job results entry and the dir handler all receive
    // this longer path, which keeps the work files of two VMs of one subclient apart.
    FXPath::Append(strFolder, m_strVMGUID, 0);
    m_strResultFolderForSubclient = strFolder;
    // The folder has to exist before CreateStatusFile is called on it further down.
    error = CAgentHome::EnsureFolder(strFolder);
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);
    error = m_ptrScanJobCallback->GetScannerOptionsInstance(m_ptrScannerOptions);
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return m_stepError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "ScannerOptions not provided by %s", AsString().c_str());
    error = Configure_InitializeSubclientContent(CTimeStamp());
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);
    Id::idAnalyticsJob.Write(*ptrBag, true);
    Id::idAnalyticsBackupType.Write(*ptrBag, m_uAnalyticsBackupType);
    m_ptrFileNameFactory = m_ptrScanJobCallback->GetFileNameFactory(uint32_t(m_ulBackupType), strFolder);
    if (!m_ptrFileNameFactory)
        return m_stepError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s",
                                                     m_ptrScanJobCallback->AsString().c_str());
    // initJobControl passes the callback's job id to the job control client, so the id is set
    // first.
    m_ptrScanJobCallback->SetJobId(m_llJobId);
    error = m_ptrScanJobCallback->initJobControl(m_strJobToken);
    // The status file is attempted only once job control is up; the single check below covers a
    // failure of either call.
    if (!error.IsError())
        error = m_ptrScanJobCallback->CreateStatusFile(strFolder);
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);

    Id::idJobResultsJob.Write(*ptrBag, strFolder);
    Id::idIncrImageMode.Write(*ptrBag, true);
    // The transmitter finds the job's client by the realmset of the job's application id.
    Id::idRealmsetId.Write(*ptrBag, uint64_t(m_uRealmsetId));
    // Filled by PublishClientAndSubclient and needed again as an argument of the dir handler.
    uint64_t ullSubclientId = 0;
    error = PublishClientAndSubclient(*ptrBag, ullSubclientId);
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);
    error = Configure_PreformanceCouters();
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);

    std::string strStowkeep;
    uint64_t ullArchiveFileId = 0;
    // These read back what ProcessLogWriterCatalogingCommandLine put into the bag. The values are
    // used only in the log-writer branch below, so their empty and zero defaults do not matter in
    // transmitter mode.
    Id::idStowkeep.TryRead(*ptrBag, strStowkeep);
    Id::idArchiveFileId.TryRead(*ptrBag, ullArchiveFileId);
    Id::idBackupType.Write(*ptrBag, uint32_t(m_ulBackupType));
    // Transmitter mode creates no handler, so GetSubclientDirHandler gives null there and its
    // callers have to allow for that.
    if (m_bLogWriterCataloging)
    {
        m_ptrDirHandler = MakeNoThrow<CSubclientDirHandler>(
            uint64_t(m_uRealmsetId), ullSubclientId, m_llJobId, m_ullLastCatalogJobId, CTimeStamp(),
            uint64_t(m_ulBackupType), m_strJobToken, strStowkeep, ullArchiveFileId, strFolder,
            std::list<std::string>{DirChangeFile()});
        if (!m_ptrDirHandler)
            return m_stepError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        error = m_ptrDirHandler->Initialize(false);
        if (error.IsError())
            return m_stepError = error.Push(FXLOC);
        // The image to merge comes from the snap job given as "sjid", not from the last catalog
        // job, whose number went into the constructor.
        m_ptrDirHandler->SetMergeRFCFromGivenJob(int64_t(m_ullSnapJobId));
    }
    error = Configure_PostConfig();
    if (error.IsError())
        return m_stepError = error.Push(FXLOC);
    return Configure_RootIsMountPoint();
}

// The result depends on m_strResultFolderForSubclient, which Configure sets, so the path is
// complete only after that point.
std::string CScanJobHYVAnalytics::DirChangeFile() const
{
    std::string strPath = m_strResultFolderForSubclient;
    FXPath::Append(strPath, "DirChange.qdf", 0);
    return strPath;
}

// Adds the VM's mounted folders to the subclient content that the base class prepares. The base
// call comes first because the content object is used below without a null test.
CZuError CScanJobHYVAnalytics::Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime)
{
    CZuError error = CScanJobAnalytics::Configure_InitializeSubclientContent(tsReferenceTime);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CScanJobHYVAnalyticsCallback> ptrCallback = HYVCallback();
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "The VM indexing job needs its own callback");
    // The local pointer is not used after the call. What counts is that the callback keeps the
    // filters and the metadata-only choice, and that a policy which cannot be read stops the
    // configuration.
    CNMessageBasePtr ptrFilters;
    error = ptrCallback->GetContentIndexFileFilters(ptrFilters);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        Id::idWorkUnitEnableExamine.Write(*ptrBag, false);
    CScanContentConfigurationPtr ptrConfiguration = m_ptrSubclientContent->GetConfiguration();
    for (const auto& entry : ptrCallback->GetMountPathMap())
    {
        // The map holds local path, then guest path. For a pair /mnt/vm1/data and /data,
        // log-writer mode scans /data through the content mapper and transmitter mode scans
        // /mnt/vm1/data directly. Entries are appended, so content already in the configuration
        // stays.
        const std::string& strPath = m_bLogWriterCataloging ? entry.second : entry.first;
        LOG(0, "HYV scan mount paths [%s]", strPath.c_str());
        ptrConfiguration->ScanContent.push_back(strPath);
    }
    return CZuError::Success();
}

// Succeeds without doing anything, so the inherited step does not run for this job.
CZuError CScanJobHYVAnalytics::Configure_ArchiveBit()
{
    return CZuError::Success();
}

// Left empty on purpose of the override: the content comes from the mount document, added in
// Configure_InitializeSubclientContent.
CZuError CScanJobHYVAnalytics::Configure_SubclientContentParameters()
{
    return CZuError::Success();
}

// Holds the scan to one scan thread and one worker. The values are written before the inherited
// step so that they are already in the bag when it runs.
CZuError CScanJobHYVAnalytics::Configure_PostConfig()
{
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
    {
        Id::idDataClassificationScanner.Write(*ptrBag, false);
        Id::idMaxScanThreads.Write(*ptrBag, int32_t(1));
        Id::idEnableFolderLevelMultithread.Write(*ptrBag, true);
        Id::idMaxWorkers.Write(*ptrBag, int32_t(1));
    }
    // Names CScanJobFileSystem directly, so an override of this step in CScanJobAnalytics would
    // not be called.
    CZuError error = CScanJobFileSystem::Configure_PostConfig();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Configure calls this last, after Configure_PostConfig, so the inherited post-configuration
// cannot overwrite the value.
CZuError CScanJobHYVAnalytics::Configure_RootIsMountPoint()
{
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        Id::idRootIsMountPoint.Write(*ptrBag, true);
    return CZuError::Success();
}
