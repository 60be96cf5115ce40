/*
 * Finds what a one-time backup job has to scan and prepares the filter sets that go with it.
 * LoadScanContent puts the subclient's own content aside, then tries one source after another
 * until one yields paths. PostProcess copies the filters, and FinalizeADHocConfiguration turns the
 * saved lists into filter sets, so it needs both earlier steps. For a query-based job,
 * LoadCriteriaContent then reads the generated item file, whose lines ParseCriteriaContent splits
 * with generateTokens and sends to the collector or the scan content. The directive path and the
 * criteria flag in the options bag link these steps.
 */
#include "Scan/CSubclientContentAdHoc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/IndexServer/CFetchItemsFromSolr.h"
#include "Platform/JobManager/EvDebug.h"
#include "Platform/JobManager/EvTask.h"
#include "Platform/JobManager/JobOption.h"
#include "Platform/ScanEngine/BFilterTermOptions.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/Services/QDPI_PlatformBase.h"
#include "Scan/CDirectiveFile.h"
#include "Scan/CProcessCriteriaBasedCollect.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const uint64_t kAppTypeKeyhubDR = 1000;
const uint32_t kOptionSolrQuery = 0x299DEEF9;
const uint32_t kOptionDestSubclient = 0x69A09A27;
// Counts criteria lines of all three outcomes together, not just the processed ones; see the
// modulo test in ParseCriteriaContent.
const uint64_t kProgressEvery = 1000000;
} // namespace

const char* const CSubclientContentAdHoc::kOverrideDirectiveFile = "/tmp/overRideDirectiveFile";
const char* const CSubclientContentAdHoc::kHoldHook = "/tmp/hold_solr_adhoc_items.sleep";
const char* const CSubclientContentAdHoc::kCriteriaFile = "SolrAdhocItems.qdf";

// Both filter sets are created here, empty, so the getters return usable pointers before
// FinalizeADHocConfiguration fills them. The same objects are later shared with the criteria
// collector, not copied.
CSubclientContentAdHoc::CSubclientContentAdHoc(const std::string& strAppId, int64_t llJobId,
                                               std::shared_ptr<CScannerOptions> ptrOptions,
                                               const std::string& strResultsFolder)
    : CSubclientContent(strAppId, 0, strResultsFolder, std::string(), CTimeStamp()),
      m_llJobId(llJobId),
      m_ptrOptions(ptrOptions),
      m_ptrContentFilter(std::make_shared<CFilterSet>()),
      m_ptrFilter(std::make_shared<CFilterSet>()),
      m_ullProcessed(0),
      m_ullSkipped(0),
      m_ullFailed(0)
{
}

CSubclientContentAdHoc::~CSubclientContentAdHoc() {}

// Without options the result is an empty pointer. Code that writes to the bag dereferences it and
// therefore has to test it first, as LoadScanContent and LoadCriteriaContent do.
CBagPtr CSubclientContentAdHoc::GetOptionsBag() const
{
    return m_ptrOptions ? m_ptrOptions->GetConfigurationBag() : CBagPtr();
}

// Runs the sources as a chain in which a failure usually means "try the next one". Only unreadable
// task options, an unscannable path in them, a missing or failed query, or an unreadable content
// file end the job here. On success the scan content is filled, or, for a criteria job,
// m_strDirectivePath names the item file to load later.
CZuError CSubclientContentAdHoc::LoadScanContent()
{
    QDDebugFunction trace(2, "CSubclientContentAdHoc::LoadScanContent", "%lld", (long long)m_llJobId);
    if (!IsLoadContentFile())
        SetLoadContentFile(true);
    CZuError error = CSubclientContent::LoadScanContent();
    if (error.IsError())
        return error.Push(FXLOC);
    // The copy has to come before the clear: FinalizeADHocConfiguration builds the content filter
    // from it. Without the clear, the subclient's regular content would be scanned along with the
    // paths of this job.
    m_listContent = m_ptrConfiguration->ScanContent;
    m_ptrConfiguration->ScanContent.clear();
    ClearFilterContentList();

    bool bCriteria = false;
    error = GetAdHocDirectiveFile();
    // A directive file that is absent or refused is not fatal. The error is only logged, and the
    // task options are loaded because both remaining sources depend on them.
    if (error.IsError())
    {
        LOG(0, "GetAdHocDirectiveFile failed. Error %s", error.AsString().c_str());
        LOG(0, "Loading task options");
        TMMsg::JobOption jobOption;
        error = LoadTaskOptions(jobOption);
        if (error.IsError())
        {
            LOG(-1, "%s", error.AsString().c_str());
            SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kTaskOptions));
            // A task file that is there but refused is not "missing": the refusal says why.
            return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXEventId::kTaskOptions, error,
                                                   "The task options of ad-hoc job %lld, which name the paths to back up, %s",
                                                   (long long)m_llJobId,
                                                   FXErrorUtil::IsWin32(error, FXWin32::kAccessDenied)
                                                       ? "are not used"
                                                       : "are missing or cannot be read")
                .Advise(EAdvice::eAdHocTaskOptions, {std::to_string(m_llJobId)});
        }
        LOG(0, "Checking whether AdHoc contents set through task options");
        error = CheckAndLoadContentsFromTaskOptions(jobOption);
        // The paths have already gone through ParseScanContent at this point, so there is no file
        // left to load and the steps below are skipped.
        if (!error.IsError())
            return CZuError::Success();
        // This code is the signal that a path list exists but holds an entry that cannot be
        // scanned. Falling through to the query would hide that, so the job stops; other errors
        // mean there was no usable list.
        if (FXErrorUtil::IsWin32(error, FXWin32::kBadPathName))
        {
            SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kTaskOptions));
            return error.Push(FXLOC);
        }

        LOG(0, "Even contents not set through task options. Error %s", error.AsString().c_str());
        LOG(0, "Checking if solr criteria is present to generate content file");
        // m_strDirectivePath is passed as the output argument, so a query replaces the directive
        // path with the path of the generated item file. LoadCriteriaContent reads that member
        // later.
        error = CheckAndGenerateContentsUsingSolrCriteria(jobOption, m_strDirectivePath, bCriteria);
        if (error.IsError())
            LOG(0, "Error received from index. Error [%s]", error.AsString().c_str());
        // An empty result is let through as a valid outcome of a query. The item file path is
        // assigned before the fetch, so the check of bLoaded further down still passes in that
        // case.
        if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kEmpty))
        {
            // With bCriteria still false no query was found, and m_strDirectivePath has not been
            // overwritten yet, so the event reports the directive path as the first source left
            // it. Otherwise a query did exist and the event carries the error text of the index.
            if (!bCriteria)
            {
                SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kNoAdHocContent, &m_strDirectivePath));
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kEmpty, "GetAdHocDirectiveFile failed");
            }
            const std::string strText = error.AsString(eErrorOutputText);
            SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kAdHocIndexQueryFailed, &strText));
            return error.Push(FXLOC);
        }
        // PostProcess reads this flag back from the bag to choose its path, so it has to be stored
        // before PostProcess runs.
        if (CBagPtr ptrBag = m_ptrOptions ? m_ptrOptions->GetConfigurationBag() : CBagPtr())
            idOnDemandCriteriaBased.Write(*ptrBag, bCriteria);
        // The hook file lies in a shared temporary directory, so it is consulted only when the
        // option is on; an option that is not set counts as off.
        if (idAllowSharedTempAdHocHooks.ReadOr(GetOptionsBag(), false))
            EvDebug::debugBreak(kHoldHook);
    }

    bool bLoaded = false;
    // The item file is not parsed at this stage; having its path is enough. Reading it needs the
    // filter sets and the collector, which LoadCriteriaContent sets up.
    if (bCriteria)
        bLoaded = !m_strDirectivePath.empty();
    else
    {
        error = LoadDirectiveFile(bLoaded);
        if (error.IsError())
            return error.Push(FXLOC, "LoadContentFile failed");
    }
    if (!bLoaded)
    {
        SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kFileOpenFailed, &m_strDirectivePath));
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "couldn't process %s as content file", m_strDirectivePath.c_str());
    }
    return CZuError::Success();
}

CZuError CSubclientContentAdHoc::LoadDirectiveFile(bool& bLoaded)
{
    // Reset first, so that an error or an empty path leaves it false. An empty path is reported as
    // success with nothing loaded, and LoadScanContent turns that into its own failure.
    bLoaded = false;
    if (m_strDirectivePath.empty())
        return CZuError::Success();
    std::string text;
    CZuError error = CDirectiveFile::Read(m_strDirectivePath, text);
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(0, "Detected content file %s, loadType=[%s]", m_strDirectivePath.c_str(), LoadTypeToString(1).c_str());
    ParseContentFileText(text, 1);
    bLoaded = true;
    return CZuError::Success();
}

// Succeeds without adding anything, so this overload brings no system filters into the job. The
// using-declaration in the class keeps the base overloads of the same name reachable, which this
// override would otherwise hide.
CZuError CSubclientContentAdHoc::LoadSystemFilters()
{
    return CZuError::Success();
}

// Sets m_strDirectivePath from the first matching branch and then validates it, whichever branch
// supplied it. The branches exclude each other: an application type of 1000 never looks at the
// override file, even if that exists and is allowed.
CZuError CSubclientContentAdHoc::GetAdHocDirectiveFile()
{
    uint64_t ullAppType = 0;
    CBagPtr ptrBag = m_ptrOptions ? m_ptrOptions->GetConfigurationBag() : CBagPtr();
    if (ptrBag && idAppType.TryRead(*ptrBag, ullAppType) && ullAppType == kAppTypeKeyhubDR)
    {
        CZuError error = InitKeyhubDRDirectiveFile();
        if (error.IsError())
            return error.Push(FXLOC, "GetKeyhubDRDirectiveFile failed, error=%s", error.AsString(eErrorOutputText).c_str());
        if (m_strDirectivePath.empty())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Directive file cannot be empty for Keyhub DR backup job");
        LOG(0, "Keyhub DR job will use directive file [%s]", m_strDirectivePath.c_str());
    }
    else if (access(kOverrideDirectiveFile, F_OK) == 0 && idAllowSharedTempAdHocHooks.ReadOr(GetOptionsBag(), false))
    {
        m_strDirectivePath = kOverrideDirectiveFile;
        LOG(0, "Override Directive File (%s) for adhoc backup", m_strDirectivePath.c_str());
    }
    else
    {
        // An override file that is present but not allowed is reported and then ignored, so the
        // job carries on with its regular directive file.
        if (access(kOverrideDirectiveFile, F_OK) == 0)
            LOG(-1, "Override Directive File (%s) is ignored: \"nAllowSharedTempAdHocHooks\" does not allow it",
                kOverrideDirectiveFile);
        // A path that is already set is kept; the task is asked only when there is none.
        if (m_strDirectivePath.empty())
        {
            CZuError error = CDirectiveFile::FromTask(m_llJobId, kDirectivePathBuffer, m_strDirectivePath);
            if (error.IsError())
                return error.Push(FXLOC);
            LOG(0, "Directive File (%s) for adhoc backup", m_strDirectivePath.c_str());
        }
    }
    // Catches a lookup that reported success but delivered no path, before the validation would
    // get an empty name.
    if (m_strDirectivePath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Could not get directive file, subclient=%s", m_strSubclientName.c_str());

    CZuError error = CDirectiveFile::Validate(m_strDirectivePath, "Directive File (%s) does not exist.",
                                              "Directive File(%s) is not a regular file.");
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Builds the name from the job id: job 42 gives "DRBackupListFile_42" under the base home
// directory. The path is cleared first, so a missing base directory leaves it empty instead of
// keeping an old value. Existence is not tested here; the caller's validation does that.
CZuError CSubclientContentAdHoc::InitKeyhubDRDirectiveFile()
{
    m_strDirectivePath.clear();
    QDPI_PlatformBase platform;
    const char* pszBase = platform.getBaseHomeDirectory();
    if (!pszBase || !*pszBase)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to retreive base install path");
    m_strDirectivePath = pszBase;
    FXPath::Append(m_strDirectivePath, "DRBackupListFile_" + std::to_string((long long)m_llJobId));
    return CZuError::Success();
}

// Reads the option document of the job and parses it into jobOption. Failures are sorted from the
// most specific to the general: file missing, file refused, file present without options, anything
// else. A refusal is pushed on with its code unchanged, because LoadScanContent tests for access
// denied to choose the wording of its message.
CZuError CSubclientContentAdHoc::LoadTaskOptions(TMMsg::JobOption& jobOption)
{
    EvTask task(m_llJobId, 0, 0, false);
    std::string xml;
    CZuError taskError = task.getXMLOptions(xml);
    if (taskError.IsError())
    {
        // The options come from the job's task file: the cause names it, and when it is missing
        // says so in the system's words.
        const std::string strPath = CAgentHome::ServerDirectory() + "/tasks/" + std::to_string(m_llJobId) + ".json";
        struct stat st;
        const bool bNotFound = FXErrorUtil::IsWin32(taskError, FXWin32::kNotFound);
        // lstat does not follow links, so a dangling link counts as a present file. Its errno goes
        // straight into the error; a call placed in between could overwrite it.
        if (bNotFound && ::lstat(strPath.c_str(), &st) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to get the task options of job %lld from [%s]",
                                           (long long)m_llJobId, strPath.c_str())
                .Advise(EAdvice::eItemRead, {strPath})
                .Advise(EAdvice::eAdHocTaskOptions, {std::to_string(m_llJobId)});
        // A refused file: the refusal names it and why.
        if (FXErrorUtil::IsWin32(taskError, FXWin32::kAccessDenied))
            return taskError.Push(FXLOC);
        // Reached only when lstat found the file, so "not found" must refer to the options inside
        // it and the message says so.
        if (bNotFound)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered,
                                           "Failed to get the task options of job %lld: [%s] holds no option document (\"xmlOptions\")",
                                           (long long)m_llJobId, strPath.c_str())
                .Advise(EAdvice::eAdHocTaskOptions, {std::to_string(m_llJobId)});
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, taskError,
                                               "Failed to get the task options of job %lld from [%s]", (long long)m_llJobId,
                                               strPath.c_str())
            .Advise(EAdvice::eAdHocTaskOptions, {std::to_string(m_llJobId)});
    }
    LOG(3, "XML %s", xml.c_str());
    int result = jobOption.unserialize(xml);
    if (result != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to read the option document (\"xmlOptions\") of [%s], status %d",
                                       (CAgentHome::ServerDirectory() + "/tasks/" + std::to_string(m_llJobId) + ".json").c_str(),
                                       result);
    return CZuError::Success();
}

// Returns two kinds of failure that LoadScanContent tells apart: kBadPathName for a path that
// cannot be scanned, which ends the job, and kErrorsEncountered for no usable list, which moves on
// to the query.
CZuError CSubclientContentAdHoc::CheckAndLoadContentsFromTaskOptions(TMMsg::JobOption& jobOption)
{
    CNMessageBasePtr ptrBackup = jobOption.getobject(TMMsg::JobOption::kBackupOptions);
    if (!ptrBackup)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "BackupOptions not set");
    CNMessageBasePtr ptrContents = ptrBackup->getobject(TMMsg::JobOption::kAdHocBkpContents);
    if (!ptrContents || !ptrContents->isSet(TMMsg::JobOption::kPath))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to get adHocBkpContents");
    bool bFound = false;
    for (std::string path : ptrContents->getliststring(TMMsg::JobOption::kPath))
    {
        // A path is taken as the task names it: blanks may end a name ("a.txt " is not "a.txt");
        // blanks before it are no part of an absolute path.
        FXString::TrimLeft(path, " \t");
        // Only line ends are cut on the right. An entry of "  /data/a.txt \r\n" becomes
        // "/data/a.txt " and keeps its last blank, which is part of the name.
        FXString::TrimRight(path, "\r\n");
        // The fully trimmed copy serves only to detect entries without content, such as "\n \n".
        // The path itself must not be trimmed this way, or names ending in a blank would change.
        std::string blank = path;
        FXString::TrimWhiteSpace(blank);
        if (blank.empty())
            continue;
        bFound = true;
        LOG(0, "Path [%s]", path.c_str());
        // A path that cannot be scanned is never passed over: the job fails naming it.
        CZuError error = ParseScanContent(path);
        if (error.IsError())
            return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kBadPathName, error,
                                                   "The path [%s] the task options of job %lld name cannot be scanned",
                                                   path.c_str(), (long long)m_llJobId)
                .Advise(EAdvice::eAdHocTaskOptions, {std::to_string(m_llJobId)});
    }
    // A list made up of blank entries counts as no list at all, so the query still gets its turn.
    if (!bFound)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to get adHocBkpContents from Task options");
    return CZuError::Success();
}

// Takes the query from the typed task option or, if that is empty, from the match criteria of the
// common options. It then writes the matching items to a file in the results folder. strItemFile
// is left untouched until a query and a destination are known.
CZuError CSubclientContentAdHoc::CheckAndGenerateContentsUsingSolrCriteria(TMMsg::JobOption& jobOption,
                                                                           std::string& strItemFile, bool& bCriteria)
{
    EvTask task(m_llJobId, 0, 0, false);
    std::string strQuery;
    CZuError taskError = task.getTypedOptionString(kOptionSolrQuery, strQuery);
    if (taskError.IsError())
        return taskError.Push(FXLOC, "Failed to get solr query from job options");
    CNMessageBasePtr ptrCommon = jobOption.getobject(TMMsg::JobOption::kCommonOptions);
    CNMessageBasePtr ptrCriteria = ptrCommon ? ptrCommon->getobject(TMMsg::JobOption::kMatchCriteria) : CNMessageBasePtr();
    if (strQuery.empty())
    {
        if (!ptrCommon)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "CommonOptions not set");
        if (!ptrCriteria)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "CommonOptions->MatchCriteria is not set");
        if (!ptrCriteria->isSet(TMMsg::JobOption::kSolrQuery))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "CommonOptions->MatchCriteria-->SolrQuery is not set");
        if (ptrCriteria->getstring(TMMsg::JobOption::kSolrQuery, strQuery) != 0 || strQuery.empty())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "CommonOptions->MatchCriteria-->SolrQuery is empty");
    }
    // Set as soon as a non-empty query is in hand. From here on a failure is one of running the
    // query, and LoadScanContent reports it as such instead of as missing content.
    bCriteria = true;

    uint64_t ullDestination = 0;
    taskError = task.getTypedOptionUInt64(kOptionDestSubclient, ullDestination);
    if (taskError.IsError())
        return taskError.Push(FXLOC, "Failed to get destination subclientid for querying solr");
    int64_t llCriteriaDestination = 0;
    // The destination is the typed option if non-zero, then a positive id from the criteria, then
    // this job's own subclient. With option 0 and criteria id 57 the query runs for 57; with
    // criteria id 0 or -1 it runs for GetSubclientId().
    if (ullDestination == 0 && ptrCriteria &&
        ptrCriteria->getint64(TMMsg::JobOption::kDestSubclientId, llCriteriaDestination) == 0 && llCriteriaDestination > 0)
        ullDestination = uint64_t(llCriteriaDestination);
    if (ullDestination == 0)
        ullDestination = GetSubclientId();

    strItemFile = m_strResultsFolder;
    FXPath::Append(strItemFile, kCriteriaFile);
    LOG(0, "Using Solr query [%s] to generate list of items in file [%s] for subclient [%lu]", strQuery.c_str(),
        strItemFile.c_str(), (unsigned long)ullDestination);
    uint64_t ullClientId = 0;
    if (m_ptrApplicationId && m_ptrApplicationId->getClient())
    {
        CZuError clientError = m_ptrApplicationId->getClient()->getClientId(ullClientId);
        if (clientError.IsError())
        {
            // A failed lookup does not stop the query. The id is set back to 0 in case the call
            // had already written to it.
            LOG(-1, "No client id for the Solr query; querying without one: %s", clientError.AsString().c_str());
            ullClientId = 0;
        }
    }
    CFetchItemsFromSolr fetcher(ullDestination, ullClientId, strQuery);
    CZuError error = fetcher.FetchItems(strItemFile, true, true);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Criteria jobs skip the base class step, since their content is not loaded yet. The filters are
// copied for FinalizeADHocConfiguration in both cases, and this has to happen before they may be
// cleared below.
CZuError CSubclientContentAdHoc::PostProcess()
{
    const bool bCriteria = idOnDemandCriteriaBased.ReadOr(GetOptionsBag(), false);
    if (!bCriteria)
    {
        CZuError error = CSubclientContent::PostProcess();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    m_listFilters = m_ptrConfiguration->Filters;
    m_listFilterExceptions = m_ptrConfiguration->FilterExceptions;
    m_ptrConfiguration->ScanContentExceptions.clear();
    // The default depends on the kind of job: with the option unset, a criteria job keeps the
    // subclient filters in the configuration and other jobs drop them. The saved copies are kept
    // either way.
    const bool bHonor = idOnDemandHonorSCFilters.ReadOr(GetOptionsBag(), bCriteria);
    if (!bHonor)
    {
        m_ptrConfiguration->Filters.clear();
        m_ptrConfiguration->FilterExceptions.clear();
    }
    LOG(0, "AdHoc job will %s subclient filters and exceptions", bHonor ? "honor" : "discard");
    return CZuError::Success();
}

CZuError CSubclientContentAdHoc::AddFilterEntries(CFilterSet& set, const std::list<std::string>& entries, int nodeState,
                                                  const char* logText)
{
    for (const std::string& entry : entries)
    {
        // logText is used as the format string itself, so callers must pass text with exactly one
        // %s.
        LOG(2, logText, entry.c_str());
        // Plain paths go in directly, while patterns first need a term object of their own. An
        // error stops the loop, and entries added before it stay in the set.
        if (!CFilterTerm::IsWildcardItem(entry))
        {
            CZuError error = set.AddFilterItem(BFilterNodeState(nodeState), entry);
            if (error.IsError())
                return error.Push(FXLOC, "AddFilterItem failed");
            continue;
        }
        CFilterTermPtr ptrTerm = std::make_shared<CFilterTerm>(BFilterTermOptions(0));
        CZuError error = ptrTerm->LoadRaw(entry);
        if (error.IsError())
            return error.Push(FXLOC, "LoadRaw failed");
        error = set.AddFilterItem(BFilterNodeState(nodeState), ptrTerm);
        if (error.IsError())
            return error.Push(FXLOC, "AddFilterItem failed");
    }
    return CZuError::Success();
}

// Fills both filter sets from the three saved lists. Calling it before LoadScanContent and
// PostProcess would build them from empty lists.
CZuError CSubclientContentAdHoc::FinalizeADHocConfiguration()
{
    if (idWildCardISC.ReadOr(GetOptionsBag(), false))
        m_ptrContentFilter->SetUseInsensitiveFilterForWildCard();
    // Strips trailing slashes in place, so GetSubclientContentList returns the shortened entries
    // afterwards. "/data//" becomes "/data", while the size test keeps the root "/" from turning
    // into an empty string.
    for (std::string& entry : m_listContent)
        while (entry.size() > 1 && entry.back() == '/')
            entry.pop_back();
    CZuError error = AddFilterEntries(*m_ptrContentFilter, m_listContent, BFilterNodeState::FILTER_NODE_INCLUDE,
                                      "Adding SC content in %s");
    if (!error.IsError())
        error = AddFilterEntries(*m_ptrFilter, m_listFilters, BFilterNodeState::FILTER_NODE_INCLUDE,
                                 "Adding SC content filter %s");
    // Exceptions share one set with the filters but carry the opposite node state, which marks
    // them as taken out of the filter. A step runs only if the ones before it succeeded, so the
    // check at the end reports the first error.
    if (!error.IsError())
        error = AddFilterEntries(*m_ptrFilter, m_listFilterExceptions, BFilterNodeState::FILTER_NODE_EXCLUDE,
                                 "Adding SC filter exception %s");
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

void CSubclientContentAdHoc::LogCriteriaCounts() const
{
    LOG(0, "Criteria based items Processed/Failed/Skipped [%llu]/[%llu]/[%llu]", (unsigned long long)m_ullProcessed,
        (unsigned long long)m_ullFailed, (unsigned long long)m_ullSkipped);
}

// Needs the item file path from LoadScanContent and the sets filled by FinalizeADHocConfiguration.
// The collector is created before the file is loaded because ParseCriteriaContent hands files to
// it; without one, file entries would be counted as failed.
CZuError CSubclientContentAdHoc::LoadCriteriaContent()
{
    std::shared_ptr<CFilterSet> ptrExclude = std::make_shared<CFilterSet>();
    // Unless the option is on, the collector gets a fresh empty set and thus no subclient filters.
    if (idOnDemandHonorSCFilters.ReadOr(GetOptionsBag(), false))
        ptrExclude = m_ptrFilter;
    m_ptrCriteriaCollect = MakeNoThrow<CProcessCriteriaBasedCollect>(m_ptrContentFilter, ptrExclude, m_ptrCallback);
    if (!m_ptrCriteriaCollect)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = m_ptrCriteriaCollect->Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    SetLoadContentFile(true);
    bool bLoaded = false;
    error = LoadContentFile("<INCLUDE>" + m_strDirectivePath, bLoaded, 4);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bLoaded)
    {
        SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kFileOpenFailed, &m_strDirectivePath));
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "couldn't process %s as content file", m_strDirectivePath.c_str());
    }
    LogCriteriaCounts();
    // Only folder entries reach the scan content; files have already gone to the collector. With
    // no folders there is nothing to walk, so the flag to skip the work unit is set instead of
    // failing the job.
    if (!m_ptrConfiguration->ScanContent.empty())
        LOG(0, "Scan Folder Content to process [%ld]", (long)m_ptrConfiguration->ScanContent.size());
    else
    {
        LOG(0, "Folder list content for criteria based adhoc job is empty.");
        if (CBagPtr ptrBag = m_ptrOptions ? m_ptrOptions->GetConfigurationBag() : CBagPtr())
            idSkipProcessWorkUnit.Write(*ptrBag, true);
    }
    return CZuError::Success();
}

// Handles one line of path, type and size, where type "1" is a file and "4" a folder. A bad line
// or a file that cannot be collected is counted and answered with success, so one item does not
// stop the load; a folder that cannot be parsed does return its error. Empty lines are not
// counted.
CZuError CSubclientContentAdHoc::ParseCriteriaContent(const std::string& entry)
{
    LOG(2, "CiteriaItem=[%s]", entry.c_str());
    if (entry.empty())
        return CZuError::Success();
    std::vector<std::string> tokens;
    generateTokens(entry, tokens);
    // A path with a comma must be quoted to pass. "/data/a,b.txt",1,12 in that form gives three
    // fields, but without the quotes it gives four and the line is skipped.
    if (tokens.size() != 3)
    {
        LOG(0, "Skipping invalid entry [%s]", entry.c_str());
        ++m_ullSkipped;
        return CZuError::Success();
    }
    // The index names an item as it was once given; the collect line and the image take its
    // canonical form only (the next job reads no other). An item without one is not collected.
    std::string path = tokens[0];
    if (tokens[1] == "1")
    {
        CZuError canonical = CCanonicalPath::Canonicalise(path, CCanonicalPath::eContentForm);
        if (canonical.IsError())
        {
            LOG(-1, "Skipping item [%s]: %s", entry.c_str(), canonical.AsString(eErrorOutputText).c_str());
            ++m_ullSkipped;
            return CZuError::Success();
        }
        // The size is used for the log line only, which multiplies it by 1024, so 12 is shown as
        // 12288. Text that is not a number becomes 0 and does no harm to the collection.
        const unsigned long long ullSize = (unsigned long long)std::atol(tokens[2].c_str());
        LOG(3, "Found file [%s], size=%llu", path.c_str(), ullSize * 1024);
        CZuError error = m_ptrCriteriaCollect ? m_ptrCriteriaCollect->Process(path)
                                              : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No criteria collect");
        if (error.IsError())
        {
            LOG(3, "Failed to process %s due to error %s", path.c_str(), error.AsString().c_str());
            ++m_ullFailed;
            return CZuError::Success();
        }
    }
    else if (tokens[1] == "4")
    {
        LOG(3, "Found folder [%s]", path.c_str());
        CZuError error = ParseScanContent(path);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    else
    {
        LOG(0, "Skipping unkown path type [%s] for path [%s], Item=[%s]", tokens[1].c_str(), path.c_str(), entry.c_str());
        ++m_ullSkipped;
        return CZuError::Success();
    }
    // Reached only by files the collector accepted and folders that were parsed. Skipped and
    // failed lines have returned earlier, so a line raises exactly one of the three counters.
    ++m_ullProcessed;
    if ((m_ullProcessed + m_ullFailed + m_ullSkipped) % kProgressEvery == 0)
        LogCriteriaCounts();
    return CZuError::Success();
}

// Walks the line once, with bInQuotes deciding whether a comma ends a field. The line "a ""b"",
// c",1, yields three fields: a "b", c then 1 and then an empty one. With an unclosed quote, the
// rest of the line, commas included, falls into the last field.
void generateTokens(const std::string& line, std::vector<std::string>& tokens)
{
    tokens.clear();
    std::string token;
    bool bInQuotes = false;
    bool bQuotedField = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (c == '"')
        {
            // Inside quotes a doubled double quote is one double quote of the field (CSV).
            if (bInQuotes && i + 1 < line.size() && line[i + 1] == '"')
            {
                token += '"';
                ++i;
            }
            else
            {
                // The quote itself is dropped, and it switches the state in the middle of a field
                // too: ab"c,d"e becomes the single field abc,de.
                bInQuotes = !bInQuotes;
                bQuotedField = true;
            }
        }
        else if (c == ',' && !bInQuotes)
        {
            tokens.push_back(token);
            token.clear();
            bQuotedField = false;
        }
        else
            token += c;
    }
    // The last field has no comma after it and is added here. An empty one counts only if it was
    // quoted, as in x,"" or follows a final comma; an empty line gives no fields at all.
    if (!token.empty() || bQuotedField || (!line.empty() && line.back() == ','))
        tokens.push_back(token);
}
