/*
 * Fills a filter set with the paths that stubbing must leave alone. Built-in patterns and the
 * agent's folders go in directly and a refusal there is ignored; entries from settings or from a
 * caller's list are split, brought to canonical form and added, and the first bad one ends the
 * call with an error. Filters and exceptions take the same path through AddEntries and differ only
 * in the node state and the log text.
 */
#include "Scan/Brindle/CStubFilterRules.h"

#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Config/CSettingList.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/Services/QDPI_Base.h"
#include "Platform/Services/QDPI_EventManager.h"
#include "Platform/Services/QDPI_Focus.h"
#include "Platform/Services/QDPI_Keyclient.h"
#include "Platform/Services/QDPI_Stowkeep.h"

const char* const CStubFilterRules::kBuiltInStubFilters[29] = {
    "/usr/**",     "/bin/**",   "/lib/**",   "/boot/**",   "/dev/**",    "/etc/**",    "/var/**",  "/tmp/**",
    "/sbin/**",    "/lib64/**", "/opt/**",   "/sys/**",    "/kernel/**", "/devices/**", "/proc/**", "/selinux/**",
    "/stand/**",   "/**/*.a",   "/**/*.so",  "/**/*.so.*", "/**/*.lib",  "/**/*.la",   "/**/*.o",  "/**/*.ln",
    "/**/*.sl",    "/**/*.csh", "/**/*.sh",  "/**/*.ksh",  "/**/.DATACLASS_*/**/"};

const char* const CStubFilterRules::kSection = "FileSystemAgent";
const char* const CStubFilterRules::kPatternsSetting = "sSTUB_PRUNE_PATTERNS";
const char* const CStubFilterRules::kExceptionsSetting = "sSTUB_PRUNE_EXCEPTIONS";

namespace
{
// Stops at the first entry that fails, and the entries before it stay in the set, so a caller that
// gets an error must not go on using the set as if it were complete.
CZuError AddEntries(const CFilterSetPtr& ptrSet, const std::vector<std::string>& entries, int nState,
                    const char* strLogFormat)
{
    if (!ptrSet)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No stub filter set");
    // The entry is copied because Canonicalise rewrites it in place; the log and the set then both
    // get the canonical spelling.
    for (std::string strEntry : entries)
    {
        // Written as the scan names paths ("/data//x", "/data/./x/**" are "/data/x..."): a pattern
        // spelled otherwise would never match, and a protected folder would be left unprotected.
        // A ".." component is refused, as in a filter.
        CZuError canonical = CCanonicalPath::Canonicalise(strEntry, CCanonicalPath::eFilterForm);
        if (canonical.IsError())
            return canonical.Push(FXLOC, "Entry [%s]", strEntry.c_str());
        LOG(0, strLogFormat, strEntry.c_str());
        CZuError error = ptrSet->AddFilterItem(BFilterNodeState(nState), strEntry);
        if (error.IsError())
            return error.Push(FXLOC, "Entry [%s]", strEntry.c_str());
    }
    return CZuError::Success();
}

CZuError AddList(const CFilterSetPtr& ptrSet, const std::string& strList, int nState, const char* strLogFormat)
{
    std::vector<std::string> entries;
    CZuError error = CSettingList::Split(strList, entries);
    if (error.IsError())
        return error.Push(FXLOC);
    return AddEntries(ptrSet, entries, nState, strLogFormat);
}

// Reads one of the two settings and adds its entries to the set.
CZuError AddSetting(const CFilterSetPtr& ptrSet, const char* strName, int nState, const char* strLogFormat)
{
    std::vector<std::string> entries;
    CZuError error = CSettingList::Read(CStubFilterRules::kSection, strName, entries);
    if (error.IsError())
        return error.Push(FXLOC);
    // The error gains the setting's name here, since AddEntries knows only the entry and an
    // administrator has to find where it was configured.
    error = AddEntries(ptrSet, entries, nState, strLogFormat);
    if (error.IsError())
        return error.Push(FXLOC, "The agent setting [%s] %s holds an entry that cannot be used", CStubFilterRules::kSection,
                          strName);
    return CZuError::Success();
}

const char* const kFilterLog = "Adding [%s] to stub filters";
const char* const kExceptionLog = "Adding [%s] to stub filter exception";
}  // namespace

void CStubFilterRules::AddBuiltIns(const CFilterSetPtr& ptrSet)
{
    if (!ptrSet)
        return;
    // The set leaves paths out: a pattern of it with brackets also names the path written so.
    ptrSet->SetFiltersNameLiteralPathsToo();
    for (const char* strPattern : kBuiltInStubFilters)
        FXErrorUtil::Ignore(ptrSet->AddFilter(strPattern), FXLOC, "the built-in patterns are well-formed");

    // The agent's own folders; a folder the platform cannot name adds nothing.
    const std::string strClient = QDPI_Focus::getFocusClientName(true);
    // These objects are named locals that outlive the loop below, so a returned pointer into an
    // object's own storage would still be valid when it is read.
    QDPI_Base base;
    QDPI_EventManager events;
    QDPI_Keyclient keyclient;
    QDPI_Stowkeep stowkeep;
    for (const char* strFolder : {base.getPumbrelTempDirectory(), base.getPumbrelDirectory(), events.getLogFilesDirectory(),
                                  keyclient.getJobResultsDirectory(strClient), stowkeep.getIndexCacheDirectory(strClient)})
        if (strFolder && *strFolder)
            FXErrorUtil::Ignore(ptrSet->AddFilter(strFolder), FXLOC, "an entry the set refuses is dropped");
}

CZuError CStubFilterRules::AddAgentSettings(const CFilterSetPtr& ptrSet)
{
    if (!ptrSet)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No stub filter set");
    // Patterns go in as included nodes, meaning "leave this path out of stubbing", and exceptions
    // as excluded nodes, which take a path back out of that protection. The exceptions are not
    // read once the patterns have failed.
    CZuError error = AddSetting(ptrSet, kPatternsSetting, BFilterNodeState::FILTER_NODE_INCLUDE, kFilterLog);
    if (!error.IsError())
        error = AddSetting(ptrSet, kExceptionsSetting, BFilterNodeState::FILTER_NODE_EXCLUDE, kExceptionLog);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CStubFilterRules::CheckAgentSettings()
{
    // The entries go into a throwaway set, so the check runs the same parsing and the same
    // refusals as the real load and changes no set in use.
    CFilterSetPtr ptrScratch = MakeNoThrow<CFilterSet>();
    if (!ptrScratch)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return AddAgentSettings(ptrScratch);
}

CZuError CStubFilterRules::AddFilters(const CFilterSetPtr& ptrSet, const std::string& strList)
{
    // An empty or malformed list is judged by CSettingList::Split; its error is passed on before
    // an entry is added.
    return AddList(ptrSet, strList, BFilterNodeState::FILTER_NODE_INCLUDE, kFilterLog);
}

CZuError CStubFilterRules::AddExceptions(const CFilterSetPtr& ptrSet, const std::string& strList)
{
    return AddList(ptrSet, strList, BFilterNodeState::FILTER_NODE_EXCLUDE, kExceptionLog);
}
