#pragma once
#include <iosfwd>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin data-mover keep": what the data mover does after a snapshot job's catalog: it
// keeps the catalog's work files with the job's index (CIndexFileStore, "<server
// folder>/index/store/<realmset>_<number>/<job>/<job>_<name>"), where an index-version-1 backup
// copy of that snapshot job fetches them (GetIndexFiles):
//
//   data-mover keep --app <realmset>:<number> --job <snap job id>
//
// It takes the subclient's results folder as the catalog left it; a folder without the
// catalog's reuse file ("reusecollect.qdf", written last by a finished catalog) is refused with
// exit 1 and nothing is kept. Exit 2 for a malformed command line.
class CAdminDataMoverCommand
{
public:
    // arguments: the whole command line after the program name ("data-mover", "keep", ...).
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);
};
