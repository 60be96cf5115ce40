#pragma once
#include <iosfwd>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin archive-manager job": records what the archive manager knows of one job in its
// catalog (ArMgrClientAPI::CatalogFile, "<server folder>/archivemanager.json"), replacing that
// job's earlier record and keeping every other job and table of the catalog:
//
//   archive-manager job --job <id> [--data-mover <name>] [--app <realmset>:<number>]
//       [--archive-file <id>:<type>:<creation time>[:<last of cycle time>]]...
//       [--unmaterialized <snap job id>]... [--aged-in-cycle]
//
// A catalog that cannot be read or is malformed is left as it is (exit 1, naming the file); an
// archive-file id another job of the catalog holds is refused (exit 1), as is a malformed value
// (exit 2). The catalog is written whole under a temporary name and renamed.
class CAdminArchiveManagerCommand
{
public:
    // arguments: the whole command line after the program name ("archive-manager", "job", ...).
    // Exit code: 0 done, 1 failed, 2 malformed command line.
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);
};
