#pragma once
#include <iosfwd>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin task": the task options the scheduler keeps with a job, as the ad-hoc and
// on-demand jobs read them (EvTask), in "<server folder>/tasks/<job id>.json".
//
//   task set --job <id> [--directive <file>] [--path <path>]...
//   task set --job <id> --index-query <text>
//   task remove --job <id>
//
// set writes the job's task options anew: the directive file (option 0, the list of paths an
// ad-hoc or on-demand job backs up) and the option document ("xmlOptions", a TMMsg_JobOption)
// whose ad-hoc content ("adHocBkpContents") holds the paths. Paths are absolute and hold no line
// break; at least one of --directive and --path is given. --index-query instead puts the query of
// a criteria-based ad-hoc job into the option document (MatchCriteria "SolrQuery"); the job backs
// up what the index answers (skerro-admin adhoc-query). Paths would be taken first and the query
// never asked, so the two are not given together.
class CAdminTaskCommand
{
public:
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);

    // The fixture of a job's task options.
    static std::string FileOf(unsigned long long jobId);
};
