// Content, content exceptions and new content of the subclient content.
#include "Scan/CSubclientContent.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/ClientApplicationList.h"
#include "Platform/Config/FSSubclientConf.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Scan/CBagJobType.h"
#include "Scan/CSubclientConfCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
// The management server's modified-file-list request and response (typed messages).
const int kMessageFamily = 30;
const int kRequestType = 372;
const int kResponseType = 373;
const char* const kRequestRoot = "App_GetModifiedFileListReq";
const char* const kResponseRoot = "App_GetModifiedFileListResp";
const char* const kMemberSubclientId = "subclientId";
const char* const kMemberLastBackupTime = "lastBackupTime";
const char* const kMemberBackupType = "backupType";
const char* const kMemberFileList = "fileList";
const char* const kMemberBaselineJob = "baselineJobId";
} // namespace

// Runs its steps in a fixed order and stops at the first error. The configuration has to come
// before the scan content, since LoadScanContent fails while m_ptrSubclientConf is null. Filters
// and content exceptions are not part of this sequence; they have their own load methods.
CZuError CSubclientContent::LoadContent()
{
    CZuError error = LoadContent_ExpandSymbolicLink();
    if (error.IsError())
        return error.Push(FXLOC);
    error = LoadSubClientConfiguration();
    if (error.IsError())
        return error.Push(FXLOC);
    error = LoadScanContent();
    if (error.IsError())
        return error.Push(FXLOC, "GetScanContentDirNames failed");
    error = LoadNewContent();
    if (error.IsError())
        return error.Push(FXLOC, "LoadNewContent failed");
    return CZuError::Success();
}

CZuError CSubclientContent::LoadContent_ExpandSymbolicLink()
{
    CZuError error = m_ptrPrivate->LoadContent_ExpandSymbolicLink();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSubclientContent::LoadScanContent()
{
    // Guards the order of calls: the content lines are read through this object, so the
    // configuration must be loaded first.
    if (!m_ptrSubclientConf)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Sub-client configuration not loaded, sub-client=%s",
                                       m_strSubclientName.c_str());
    CSubclientConfCallback lines;
    int result = m_ptrSubclientConf->dirnames(&lines, m_strSubclientName.c_str());
    if (result != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, result, "dirnames() failed, sub-client=%s", m_strSubclientName.c_str());
    if (lines.GetLines().empty())
    {
        // No entries normally means an error, since the job would have nothing to back up. Where
        // entries are optional the method succeeds early, and no SCDIRNAMES group is processed.
        if (!m_bContentEntriesOptional)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Nothing to backup, sub-client=%s", m_strSubclientName.c_str());
        LOG(1, "The sub-client %s has no content entries", m_strSubclientName.c_str());
        return CZuError::Success();
    }
    // The group gets the lines as configured, before any content file among them is expanded.
    CZuError error = ProcessFilterContent(PAIR_FILTER_CONTENT_LIST("SCDIRNAMES", lines.GetLines()));
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& line : lines.GetLines())
    {
        bool bIsContentFile = false;
        // Load type 1 means content. Only load type 2 can make an unusable file fatal, so here
        // such a file leaves out its own entries and the other lines are still used.
        error = LoadContentFile(line, bIsContentFile, 1);
        if (error.IsError())
            return error.Push(FXLOC);
        if (bIsContentFile)
            continue;
        error = ParseScanContent(line);
        // An entry that does not parse is logged and skipped. If every entry fails, the method
        // still succeeds.
        if (error.IsError())
            LOG(-1, "ParseScanContent failed, Item=%s, error=%s", line.c_str(), error.AsString().c_str());
    }
    return CZuError::Success();
}

// Loads the paths the scan must leave out of its content: first the subclient's own exclusions,
// then what other subclients cover. As with the scan content, a failed read or a failed group
// stops the load, and a single bad entry does not.
CZuError CSubclientContent::LoadScanContentExceptions()
{
    if (!m_ptrSubclientConf)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Sub-client configuration not loaded, sub-client=%s",
                                       m_strSubclientName.c_str());
    CSubclientConfCallback lines;
    // Receives how many of the leading lines are the subclient's own. The loop below relies on
    // that order, so the lines must not be sorted or filtered before it.
    size_t nOwn = 0;
    int result = m_ptrSubclientConf->nodirs(&lines, m_strSubclientName.c_str(), &nOwn);
    if (result != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, result, "nodirs() failed, sub-client=%s", m_strSubclientName.c_str());
    // The group holds every line, including those of other subclients that the loop may skip.
    CZuError error = ProcessFilterContent(PAIR_FILTER_CONTENT_LIST("SCNODIRS", lines.GetLines()));
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(2, "Is default subclient %d", m_bDefaultSubClient ? 1 : 0);
    // The switch lets this job scan what other subclients protect; what this subclient itself
    // excludes stays excluded in every job.
    if (m_bDisableSkipOverlappingContent)
        LOG(0, "Will not skip content of other Subclients with overlapping content");
    size_t nLine = 0;
    for (const std::string& line : lines.GetLines())
    {
        const bool bOwn = nLine++ < nOwn;
        if (!bOwn && m_bDisableSkipOverlappingContent)
            continue;
        // The marker is removed from a copy, because the list is const here and the log below
        // should show the line as configured.
        std::string strEntry(line);
        // The wildcard marker sets another subclient's wildcard content apart; on the subclient's
        // own exception it would only get the entry dropped outside the default subclient.
        if (bOwn && strEntry.size() >= 6)
            FXString::RemoveRight(strEntry, CCanonicalPath::kWildcardMarker);
        error = ParseScanContentExceptions(strEntry);
        if (error.IsError())
            LOG(-1, "ParseScanContentExceptions failed, Item=%s, error=%s", line.c_str(), error.AsString().c_str());
    }
    return CZuError::Success();
}

// Asks the management server for content added since the last backup started. A clear reference
// time or a missing subclient means success with nothing added. Because no baseline job is passed,
// a failed server call does not stop the job either.
CZuError CSubclientContent::LoadNewContent()
{
    QDDebugFunction trace(2, __PRETTY_FUNCTION__);
    if (m_jobReferenceTime.IsClear())
        return CZuError::Success();
    Subclient* pSubclient = SubclientForNewContent();
    if (!pSubclient)
        return CZuError::Success();
    // Zero is what the request carries if the call leaves this unset.
    int lastStart = 0;
    pSubclient->getLastBackupStartTime(lastStart, nullptr);

    const CBag& bag = *m_ptrConfiguration->ContentBag;
    EScanJobType jobType = CBagJobType::Read(bag);
    uint32_t backupType = 0;
    SXScannerConfigurationBagId::idBackupType.TryRead(bag, backupType);
    if (jobType == EScanJobType::eFileAnalytics)
    {
        // An analytics job can carry a backup type of its own, which replaces the general one. It
        // is read into a separate variable so that a failed read cannot disturb the value already
        // found.
        uint32_t analyticsType = 0;
        if (!SXScannerConfigurationBagId::idAnalyticsBackupType.Read(bag, analyticsType).IsError())
            backupType = analyticsType;
    }

    return RequestNewContent(uint32_t(lastStart), backupType, 0);
}

// Returns null after logging when there is no subclient object. Callers treat that as "no new
// content" and let the job go on, so this must not be used where a subclient is required.
Subclient* CSubclientContent::SubclientForNewContent() const
{
    Subclient* pSubclient = m_ptrApplicationId ? m_ptrApplicationId->getSubclient(nullptr) : nullptr;
    if (!pSubclient)
        LOG(-1, "Failed to derive sub client object from AppId string [%s], new scan contents cannot be considered in "
                "this job",
            m_strAppId.c_str());
    return pSubclient;
}

// Sends one request and passes each path in the answer to ParseNewContent. A positive baseline job
// makes a failed call fatal; with 0 or less the failure is logged and the job continues.
CZuError CSubclientContent::RequestNewContent(uint32_t uSinceTime, uint32_t uBackupType, int64_t llBaselineJobId)
{
    CNMessageBase request(kMessageFamily, kRequestType, kRequestRoot);
    request.Initialize();
    // The id is cut to a signed 32-bit number and then widened: 7 is sent as 7, while an id whose
    // low 32 bits are all set is sent as -1.
    request.setint64(kMemberSubclientId, int64_t(int32_t(m_ullSubclientId)));
    // Widening from an unsigned value keeps times above 2147483647 positive.
    request.setint64(kMemberLastBackupTime, int64_t(uSinceTime));
    // Zero means that no backup type was given, so the member is left out instead of being sent as
    // 0. The baseline job is treated the same way.
    if (uBackupType != 0)
        request.setint64(kMemberBackupType, int64_t(uBackupType));
    if (llBaselineJobId > 0)
        request.setint64(kMemberBaselineJob, llBaselineJobId);
    std::string requestText;
    request.serialize(requestText, false);
    LOG(0, "XML Request [%s]", requestText.c_str());

    std::string responseText;
    ClientApplicationList serverLists;
    int result = serverLists.getModifiedFileList(requestText, responseText, nullptr);
    if (result != 0)
    {
        // Content added since a baseline job must be scanned whole: without the answer the job
        // would miss it. Otherwise only this job's view of new content is lost: it goes on as
        // with an empty answer.
        if (llBaselineJobId > 0)
            return FXErrorUtil::ErrorQDResult(FXLOC, result,
                                              "Keyhub failed to recognize GetModifiedFileListReq request, new content "
                                              "feature disabled for this scan");
        LOG(-1, "Keyhub failed to recognize GetModifiedFileListReq request, new content feature disabled for this "
                "scan, result=%d",
            result);
        return CZuError::Success();
    }
    CNMessageBase response(kMessageFamily, kResponseType, kResponseRoot);
    // An empty answer to a successful call is a valid result meaning nothing was added, with or
    // without a baseline job. It is caught before parsing, so it is not logged as a malformed
    // response.
    if (responseText.empty())
    {
        if (llBaselineJobId > 0)
            LOG(-1, "GetModifiedFileListReq response empty, no new subclient content added since backup [%lld], result=%d",
                static_cast<long long>(llBaselineJobId), result);
        else
            LOG(-1, "GetModifiedFileListReq response empty, no new subclient content added since previous backup, "
                    "result=%d",
                result);
        return CZuError::Success();
    }
    int parsed = response.unserialize(responseText);
    if (parsed != 0)
    {
        LOG(-1, "GetModifiedFileListReq failed, result=%d, response=%s, defaulting to no new subclient content added "
                "since previous backup",
            parsed, responseText.c_str());
        return CZuError::Success();
    }
    // Unlike a configured content entry, a new path that fails to parse ends the load with an
    // error. Paths handled before it are not undone.
    for (const std::string& entry : response.getliststring(kMemberFileList))
    {
        LOG(2, "Discovered new content [%s]", entry.c_str());
        CZuError error = ParseNewContent(entry);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // This is the size of the configuration's whole list, not of this answer, so the two differ if
    // the list already held entries.
    LOG(0, "%llu new contents discovered", static_cast<unsigned long long>(m_ptrConfiguration->NewContent.size()));
    return CZuError::Success();
}
