#pragma once
#include <string>
#include <vector>

// The checks the host makes on the job's command line before the phase starts, so that a
// mistake is refused with a clear cause (exit code 2) instead of a phase that fails, or runs,
// on something the person did not mean:
// - every option is one a job kind reads (CJobCommandLineOptions), and nothing stands alone;
// - the options every job needs are given with a value: "-vm", "-j" and "-jt";
// - no option is given twice, and every numeric option's value reads wholly as its number,
//   within its limit (CJobCommandLineOptions::FirstValueProblem);
// - the backup level is given ("-f" or "-t") and is 1, 2 or 4 as the job reads it;
// - "-cn" names a defined client, and the subclient of "-a" belongs to it (a missing or
//   unknown "-a" is left to the scan, which reports it).
class CHostCommandLineCheck
{
public:
    // The first problem of the job's arguments (host options removed), empty when there is none.
    static std::string FirstProblem(const std::vector<std::string>& jobArguments);

    // Whether the text is a backup level as the job reads it (unsigned, automatic base): 1, 2 or 4.
    static bool IsBackupLevel(const std::string& text);

    static constexpr const char* kLevelsText = "the backup level 1 (full), 2 (incremental) or 4 (differential)";
};
