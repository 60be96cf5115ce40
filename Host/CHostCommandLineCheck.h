#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The checks the host makes on the job's command line before the phase starts, so that a
// mistake is refused with a clear cause (exit code 2) instead of a phase that fails, or runs,
// on something the person did not mean:
// - every option is one a job kind reads (CJobCommandLineOptions), and nothing stands alone;
// - the options every job needs are given with a value: "-vm", "-j", "-jt", "-cn" and "-a";
// - no option is given twice, and every numeric option's value reads wholly as its number,
//   within its limit, without a leading zero (CJobCommandLineOptions::FirstValueProblem; the
//   backup level too);
// - the backup level is given ("-f" or "-t") and is 1, 2 or 4 as the job reads it;
// - at most one of the switches that each choose a job kind ("-snap", "-snaptape", ...) is given,
//   and a job kind's switch comes with the options that kind cannot run without ("-snap" with
//   "-dm", "-vmCI" with "-vmMountXML", ...);
// - "-cn" names a defined client, and the subclient of "-a" belongs to it (an unknown "-a" is
//   left to the scan, which reports it).
// All but the last read the command line alone: they are made before the agent home is looked
// at; the last reads the management-server fixtures of the agent home, once it is accepted.
class CHostCommandLineCheck
{
public:
    // The first problem of the job's arguments (host options removed) that the command line shows
    // by itself, empty when there is none.
    static std::string FirstProblem(const std::vector<std::string>& jobArguments);
    // The problem with "-cn" (see above), empty when there is none; reads the agent home. An
    // error when the client cannot be looked up (the agent home cannot be read, the client's
    // file is malformed): no mistake of the command line.
    static CZuError ClientProblem(const std::vector<std::string>& jobArguments, std::string& problem);

    // For a full backup (level 1) given what only an incremental or differential reads ("-r",
    // "-lf", "-li", "-ls"): the warning that they are ignored, naming them; empty otherwise. The job
    // runs all the same.
    static std::string FullBackupWarning(const std::vector<std::string>& jobArguments);
    // For an incremental or differential whose "-li" names a job that ran as a full: the warning
    // that -li names the last incremental job; empty otherwise. The job runs all the same.
    static std::string LastIncrementalWarning(const std::vector<std::string>& jobArguments);

    // Switches given without the switch they go with ("-dc" without "-snap" or "-snaptape", "-t"
    // beside "-f") and a package type no job kind reads: the warnings that they are ignored, one
    // each. The job runs all the same.
    static std::vector<std::string> SwitchWarnings(const std::vector<std::string>& jobArguments);

    // The problem as standard error says it: with a pointer to the help, unless it names its own
    // command to run ("(skerro-admin ...)"), which is pointer enough.
    static std::string WithHelpPointer(const std::string& problem);

    // Whether the text is a backup level in decimal digits: 1, 2 or 4 (never "04" nor "0x1").
    static bool IsBackupLevel(const std::string& text);

    static constexpr const char* kLevelsText = "the backup level 1 (full), 2 (incremental) or 4 (differential)";
};
