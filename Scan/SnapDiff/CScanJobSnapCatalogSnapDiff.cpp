// CScanJobSnapCatalogSnapDiff: command line, Configure, the previous images and the cleanup.
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CAgentSettingText.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CJobNumberOption.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CSubclientContent.h"
#include "Scan/CSubclientContentDeferredCatalog.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiffCallback.h"

using namespace SXScannerConfigurationBagId;

namespace
{
// The test is only that the lookup gives no error, so the option's value plays no part. The
// pointer is used unchecked and must not be null.
bool HasOption(const std::shared_ptr<CCommandLineArguments>& ptrArgs, const char* option)
{
    return !ptrArgs->GetOption(option).IsError();
}

// The images of earlier jobs that a SnapDiff scan does without; ad-hoc images are not among them.
const char* const kPreviousImages[] = {"DCTot.qdf", "DCInc.qdf", "DCTmp.qdf"};
// Appended to the full image path, so the moved file stays in the same folder: "DCTot.qdf" becomes
// "DCTot.qdf.snapdiff-prev".
const char* const kAsideSuffix = ".snapdiff-prev";
}  // namespace

// Section and names are looked up as text in the platform settings by Configure, so changing a
// string here makes an existing setting go unread.
const char* const CScanJobSnapCatalogSnapDiff::kSettingsSection = "FileSystemAgent";
const char* const CScanJobSnapCatalogSnapDiff::kSettingEnableSnapDiffScan = "sEnableSnapDiffScan";
const char* const CScanJobSnapCatalogSnapDiff::kSettingDontCopyPrevIndexOnFull = "sDontCopyPrevIndexOnFull";

// Scan method 0 means not decided yet. Configure turns it into 1 (SnapDiff) or 2 (traditional
// scan), while a 2 set by the command line stays.
CScanJobSnapCatalogSnapDiff::CScanJobSnapCatalogSnapDiff()
    : m_nScanMethod(0), m_nPrevJobId(0), m_bFirstFullBackup(false), m_bDeferredCatalog(false), m_bBackupCopyWithScan(false)
{
}

CScanJobSnapCatalogSnapDiff::~CScanJobSnapCatalogSnapDiff() {}

std::string CScanJobSnapCatalogSnapDiff::AsString() const
{
    return CScanJobSnapCatalog::AsString() + "/SnapCatalogSnapDiff";
}

// The match is exact: "Yes", "true" or an empty text does not forbid the copy, so a setting that
// is absent leaves the copy allowed.
bool CScanJobSnapCatalogSnapDiff::ForbidsIndexCopy(const std::string& strSetting)
{
    return strSetting == "y" || strSetting == "Y" || strSetting == "yes" || strSetting == "YES";
}

// Options are applied in layers, and later ones win: the base class values first, then "-pcj",
// then the backup copy options, then the deferred catalog. Reordering the blocks changes which
// previous job and reference time survive.
CZuError CScanJobSnapCatalogSnapDiff::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    // Both options are needed for the backup copy mode; "-dcs" alone leaves the job in another
    // mode.
    const bool bBackupCopy = HasOption(ptrArgs, "dcs") && HasOption(ptrArgs, "snaptape");
    const bool bDeferred = HasOption(ptrArgs, "dc");
    // Set ahead of the base class parse so that it already holds while that runs. Configure reads
    // the same flag later to decide whether the content must be replaced.
    if (bBackupCopy || bDeferred)
        m_bSnapRefTimeOptional = true;
    CZuError error = CScanJobSnapCatalog::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);

    // Validity of the base job: "-pcs" decides if it is given, and "-pbs" is looked at only
    // without it. With "-pcs 0 -pbs 5" the base is not valid; with neither option it counts as
    // valid.
    bool bPresent = false;
    uint64_t ullValue = 0;
    bool bValid = true;
    if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "pcs", bPresent, ullValue)).IsError())
        return error.Push(FXLOC);
    if (bPresent)
        bValid = ullValue != 0;
    else
    {
        if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "pbs", bPresent, ullValue)).IsError())
            return error.Push(FXLOC);
        if (bPresent)
            bValid = ullValue != 0;
    }

    // The previously cataloged job: 0 or less is none.
    int64_t llPreviousJob = 0;
    error = CJobNumberOption::GetSigned(ptrArgs, "pcj", llPreviousJob);
    // Not found means the option was left out and is no failure. Any other error, such as a value
    // that cannot be read, ends the parse below.
    bPresent = !FXErrorUtil::IsWin32(error, FXWin32::kNotFound);
    if (bPresent && error.IsError())
        return error.Push(FXLOC);
    if (bPresent)
    {
        // A base that is not valid drops the reference time along with the job id, so that no time
        // is left without the job it belongs to.
        if (!bValid)
        {
            m_nPrevJobId = 0;
            m_nRefTime = 0;
        }
        else
        {
            // The sign is tested before the cast: -5 gives 0, where a plain cast would give a huge
            // job id. 1234 stays 1234.
            m_nPrevJobId = llPreviousJob > 0 ? uint64_t(llPreviousJob) : 0;
            LOG(0, "Previously cataloged job-id is = %llu", (unsigned long long)m_nPrevJobId);
        }
    }

    if (bBackupCopy)
    {
        LOG(0, "This is a backup copy with scan job");
        m_bBackupCopyWithScan = true;
        error = CJobNumberOption::GetSigned(ptrArgs, "sjid", m_llSnapJobId);
        if (error.IsError())
            return error.Push(FXLOC, "GetOption failed, Option=sjid");
        // Clears what the base class or "-pcj" handling left, so the reference time of a backup
        // copy comes from "-pbr" or is 0.
        m_nRefTime = 0;
        if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "pbr", bPresent, ullValue)).IsError())
            return error.Push(FXLOC);
        if (bPresent)
            m_nRefTime = uint32_t(ullValue);
        if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "pbj", bPresent, ullValue)).IsError())
            return error.Push(FXLOC);
        // When given, "-pbj" replaces the job id taken from "-pcj"; otherwise that one is kept.
        if (bPresent)
        {
            if (!bValid)
            {
                m_nPrevJobId = 0;
                m_nRefTime = 0;
                // Configure does not revisit a scan method of 2, so this choice also overrules the
                // setting that enables SnapDiff.
                m_nScanMethod = 2;
                LOG(0, "Base snapshot job-id is not valid, using traditional scan method");
            }
            else
            {
                m_nPrevJobId = ullValue;
                LOG(0, "Previously backup copied snap job-id is = %llu", (unsigned long long)m_nPrevJobId);
            }
        }
    }

    // Both modes can be on together. The snapshot job id is then read a second time from the same
    // option, with the same result.
    if (bDeferred)
    {
        LOG(0, "This is a deferred catalog job");
        m_bDeferredCatalog = true;
        error = CJobNumberOption::GetSigned(ptrArgs, "sjid", m_llSnapJobId);
        if (error.IsError())
            return error.Push(FXLOC, "GetOption failed, Option=sjid");
        // A backup copy with scan keeps its own reference time ("pbr").
        if (!bBackupCopy)
        {
            m_nRefTime = 0;
            if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "pcr", bPresent, ullValue)).IsError())
                return error.Push(FXLOC);
            if (bPresent)
                m_nRefTime = uint32_t(ullValue);
        }
    }
    return CZuError::Success();
}

// Creates the object on first use, for callers that come before Configure. The result can be null
// when the allocation fails.
std::shared_ptr<ApplicationId> CScanJobSnapCatalogSnapDiff::ApplicationIdObject()
{
    if (!m_ptrApplicationId)
        m_ptrApplicationId = MakeNoThrow<ApplicationId>(m_strApplicationId);
    return m_ptrApplicationId;
}

// Gives a reference in every case, to a shared empty list while no content is loaded. Otherwise it
// points into the current configuration, so it must not be kept across a replacement of the
// content.
const std::list<std::string>& CScanJobSnapCatalogSnapDiff::ScanContentPaths() const
{
    static const std::list<std::string> kNone;
    if (!m_ptrSubclientContent || !m_ptrSubclientContent->GetConfiguration())
        return kNone;
    return m_ptrSubclientContent->GetConfiguration()->ScanContent;
}

CZuError CScanJobSnapCatalogSnapDiff::Configure()
{
    QDDebugFunction trace(2, __PRETTY_FUNCTION__);
    CZuError error = CScanJobSnapCatalog::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    // Built anew even if ApplicationIdObject already made one, so that it matches the application
    // id as it stands after the base class Configure.
    m_ptrApplicationId = MakeNoThrow<ApplicationId>(m_strApplicationId);
    if (!m_ptrApplicationId)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate memory for ApplicationId object");

    QDPlatformInfo settings;
    // A failed read of the setting is not an error: the text as it then stands decides, and only a
    // "no" turns SnapDiff off.
    if (m_nScanMethod != 2)
    {
        std::string strEnable;
        (void)settings.getString(kSettingsSection, kSettingEnableSnapDiffScan, strEnable);
        if (CAgentSettingText::IsNo(strEnable))
        {
            LOG(0, "Registry setting sEnableSnapDiffScan=n to disable SnapDiff scan is present, do not run SnapDiff scan");
            m_nScanMethod = 2;
        }
        else
        {
            m_nScanMethod = 1;
        }
    }

    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    // The reference time must be final here: the bag receives the value, and later changes to the
    // member do not reach it.
    idReferenceTime.Write(*ptrBag, uint32_t(m_nRefTime));

    std::string strDontCopy;
    (void)settings.getString(kSettingsSection, kSettingDontCopyPrevIndexOnFull, strDontCopy);
    const bool bCopyAllowed = !ForbidsIndexCopy(strDontCopy);
    if (!bCopyAllowed)
        LOG(1, "Setting 'sDontCopyPrevIndexOnFull' is present, do not copy index from previous backup");
    // CheckSubclientFilterChange returns true when nothing changed, despite its name. It stands
    // last so that the question is asked only if the other conditions hold: with previous job 0
    // the result is false without it.
    const bool bPerformIndexCopy = m_nScanMethod == 1 && m_nPrevJobId != 0 && bCopyAllowed && CheckSubclientFilterChange();
    idPerformIndexCopy.Write(*ptrBag, bPerformIndexCopy);
    idSnapDiffScanForSnapBackup.Write(*ptrBag, m_bBackupCopyWithScan);

    if (m_bBackupCopyWithScan)
    {
        // From here on, everything that uses the subclient folder works in the job's own folder,
        // including CleanPrevJobResults, so the subclient's stored images are not touched.
        m_strResultFolderForSubclient = m_strResultFolderForJob;
        LOG(0, "Changing the subclient results directory to: %s", m_strResultFolderForSubclient.c_str());
        if (!FXPath::DoesPathExist(m_strResultFolderForSubclient))
        {
            error = FXFile::CreateFoldersIteratively(m_strResultFolderForSubclient);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        // The file name factory is bound to a folder when it is requested, so it has to be fetched
        // again after the folder changed.
        m_ptrFileNameFactory.reset();
        m_ptrFileNameFactory = m_ptrScanJobCallback->GetFileNameFactory(uint32_t(m_ulBackupType), m_strResultFolderForSubclient);
        if (!m_ptrFileNameFactory)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "FileNameFactory not provided by %s", m_ptrScanJobCallback->AsString().c_str());
    }

    if (!m_bSnapRefTimeOptional)
        return CZuError::Success();
    std::shared_ptr<CSubclientContent> ptrContent;
    // A deferred catalog finds its content by the snapshot job id alone; a backup copy also passes
    // the reference time and the previous job. With both modes on, the backup copy form is used.
    if (!m_bBackupCopyWithScan)
        ptrContent = MakeNoThrow<CSubclientContentDeferredCatalog>(m_strApplicationId, m_llSnapJobId, true);
    else
        ptrContent = MakeNoThrow<CSubclientContentDeferredCatalog>(m_strApplicationId, CTimeStamp::FromUnixTime(m_nRefTime),
                                                                   m_llSnapJobId, int64_t(m_nPrevJobId));
    error = LoadReplacementContent(ptrContent);
    if (error.IsError())
        return error.Push(FXLOC);
    error = FindNewSubclientContents();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Must run after the scan method decision has put idSnapDiffScan in the bag. That is a different
// entry from the idSnapDiffScanForSnapBackup written by Configure. Without a bag or the entry,
// nothing is moved.
CZuError CScanJobSnapCatalogSnapDiff::CleanPrevJobResults()
{
    bool bSnapDiffScan = false;
    CBagPtr ptrBag = GetOptionsBag();
    if (ptrBag)
        idSnapDiffScan.TryRead(*ptrBag, bSnapDiffScan);
    if (!bSnapDiffScan)
        return CZuError::Success();
    LOG(1, "Using SnapDiff scan, clean DC files in subclient directory");
    for (const char* pszName : kPreviousImages)
    {
        const std::string strImage = m_strResultFolderForSubclient + "/" + pszName;
        if (!FXPath::DoesPathExist(strImage))
            continue;
        const std::string strAside = strImage + kAsideSuffix;
        CZuError error = FXFile::QDMoveFileEx(strImage, strAside, 1);
        if (error.IsError())
        {
            // A failed move is logged and does not stop the job; the image stays under its own
            // name and is not recorded.
            LOG(-1, "Cannot move the previous image [%s] aside: %s", strImage.c_str(), error.AsString().c_str());
            continue;
        }
        // Recorded only after the move succeeded, so Cleanup removes or restores exactly the files
        // that were set aside.
        m_vecMovedImages.emplace_back(strAside, strImage);
    }
    return CZuError::Success();
}

// The base class cleanup runs first because its result is part of the job's outcome. Its error is
// held back until the images are settled and the engine is released, then returned.
CZuError CScanJobSnapCatalogSnapDiff::Cleanup()
{
    CZuError error = CScanJobSnapCatalog::Cleanup();
    // The previous images go for good only with a job that succeeded; a failed job leaves them
    // as they were for the next one.
    const bool bSucceeded = !error.IsError() && !m_bFailJob && !m_bFailPhase;
    for (const auto& moved : m_vecMovedImages)
    {
        // For a pair ("DCInc.qdf.snapdiff-prev", "DCInc.qdf"), success deletes the first name and
        // failure moves it back to the second. A failure of this step is only logged and does not
        // change the returned result.
        CZuError step = bSucceeded ? FXFile::RemoveFile(moved.first) : FXFile::QDMoveFileEx(moved.first, moved.second, 1);
        if (step.IsError())
            LOG(-1, "Cannot %s the previous image [%s]: %s", bSucceeded ? "remove" : "restore", moved.second.c_str(),
                step.AsString().c_str());
        else if (!bSucceeded)
            LOG(1, "The job failed: previous image [%s] restored", moved.second.c_str());
    }
    // Emptying the list keeps a second Cleanup from trying to remove or restore the same files
    // again.
    m_vecMovedImages.clear();
    // The engine holds the callback: let go of it with the job.
    std::shared_ptr<CScanJobSnapCatalogSnapDiffCallback> ptrCallback =
        std::dynamic_pointer_cast<CScanJobSnapCatalogSnapDiffCallback>(m_ptrScanJobCallback);
    // The cast gives null for no callback or one of another type, and there is then no engine to
    // release.
    if (ptrCallback)
        ptrCallback->SetSnapDiffEngine(std::shared_ptr<CScanEngine>());
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// A backup copy with scan adds no ancestors and still reports success; the other modes use the
// base class behaviour.
CZuError CScanJobSnapCatalogSnapDiff::AddAncestorsToArchiveCollectFile()
{
    if (m_bBackupCopyWithScan)
        return CZuError::Success();
    CZuError error = CScanJobSnapCatalog::AddAncestorsToArchiveCollectFile();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Success here is no answer to the question in the name: m_bFirstFullBackup is left as it was.
CZuError CScanJobSnapCatalogSnapDiff::IsFirstFullBackup()
{
    return CZuError::Success();
}
