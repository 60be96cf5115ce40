#pragma once
#include <cstdint>
#include <string>

// The last scan of a subclient as the job journals of the agent home show it: of the runs whose
// command line names the subclient ("-a <realmset>:<number>"), the one that started last, and
// whether it told the job manager that it failed.
class CSubclientLastScan
{
public:
    // True with the job and its outcome when a journal shows a run of the subclient; false when
    // none does (or the jobs folder cannot be read).
    static bool Find(const std::string& strSubclient, int64_t& llJobId, bool& bFailed);
};
