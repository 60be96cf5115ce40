#pragma once
#include <iosfwd>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin adhoc-query": what the index answers to the query of a criteria-based ad-hoc job
// (CFetchItemsFromSolr), in "<server folder>/adhocqueries.json".
//
//   adhoc-query add --query <text> [--app <r>:<n>] (--item <path>... [--folder <path>]... | --fail <code>)
//   adhoc-query remove --query <text> [--app <r>:<n>]
//
// add stores the answer to one query, replacing the one stored for the same query and subclient:
// the files (--item) and folders (--folder) it finds, or the Win32 code it fails with. --app limits
// the answer to the jobs that ask about that subclient; such an answer goes before the one for every
// subclient, which would otherwise be served first. Queries hold no line break; paths are
// absolute, hold no line break and are given once. The answers to other queries, hand-written ones
// included, are kept as they stand; a file that cannot be read is never replaced.
class CAdminAdhocQueryCommand
{
public:
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);
};
