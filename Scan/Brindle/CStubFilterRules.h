#pragma once
#include <string>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CFilterSet.h"

// The rules of the stub filters (paths that are never replaced by stubs), one definition for
// every class that answers the question: the archive evaluator and the stand-alone stubbing
// filters. The set holds the 29 built-in patterns, the agent's own folders (temporary, product,
// log files, the client's job results and index cache, each only when the platform names it),
// then the patterns of the agent setting "sSTUB_PRUNE_PATTERNS" and the exceptions of
// "sSTUB_PRUNE_EXCEPTIONS" (section "FileSystemAgent", lists as CSettingList reads them: blanks
// separate entries, double quotes or a backslash keep a blank in one).
//
// The patterns protect what the rules would otherwise select, so a setting that cannot be read
// or an entry the filter set refuses is an error, never left out: the job must not run with less
// protection than configured.
class CStubFilterRules
{
public:
    static const char* const kBuiltInStubFilters[29];
    static const char* const kSection;
    static const char* const kPatternsSetting;
    static const char* const kExceptionsSetting;

    // The built-in patterns and the agent's folders, in that order.
    static void AddBuiltIns(const CFilterSetPtr& ptrSet);
    // The patterns and exceptions of the two agent settings; Win32 87 naming the setting when one
    // cannot be read or holds an entry the set refuses.
    static CZuError AddAgentSettings(const CFilterSetPtr& ptrSet);
    // Only reads the two settings as AddAgentSettings does, to refuse a job before it selects.
    static CZuError CheckAgentSettings();
    // A list of filter entries (each logged "Adding [%s] to stub filters").
    static CZuError AddFilters(const CFilterSetPtr& ptrSet, const std::string& strList);
    // A list of exceptions (each logged "Adding [%s] to stub filter exception").
    static CZuError AddExceptions(const CFilterSetPtr& ptrSet, const std::string& strList);
};
