#pragma once
#include <string>

#include "Platform/ScanEngine/CFilterSet.h"

// The rules of the stub filters (paths that are never replaced by stubs), one definition for
// every class that answers the question: the archive evaluator and the stand-alone stubbing
// filters. The set holds the 29 built-in patterns, the agent's own folders (temporary, product,
// log files, the client's job results and index cache, each only when the platform names it),
// then the patterns of the agent setting "sSTUB_PRUNE_PATTERNS" and the exceptions of
// "sSTUB_PRUNE_EXCEPTIONS" (section "FileSystemAgent", blank-separated).
class CStubFilterRules
{
public:
    static const char* const kBuiltInStubFilters[29];

    // The built-in patterns and the agent's folders, in that order.
    static void AddBuiltIns(const CFilterSetPtr& ptrSet);
    // The patterns and exceptions of the two agent settings; an unreadable setting counts as empty.
    static void AddAgentSettings(const CFilterSetPtr& ptrSet);
    // A blank-separated list of filter entries (each logged "Adding [%s] to stub filters").
    static void AddFilters(const CFilterSetPtr& ptrSet, const std::string& strList);
    // A blank-separated list of exceptions (each logged "Adding [%s] to stub filter exception").
    static void AddExceptions(const CFilterSetPtr& ptrSet, const std::string& strList);
};
