#pragma once
#include <iosfwd>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin sync": the sync folders of a laptop subclient, as the sync-content service answers
// them (App_SyncManager), in "<server folder>/sync/<subclient id>.json".
//
//   sync set --app <r>:<n> --folder <id>=<path>...
//   sync remove --app <r>:<n>
//
// set writes the subclient's sync folders anew, in the order given: each a positive id (given
// once) and an absolute path or a user moniker ("/%HOME%") without a line break. The subclient
// must exist; its id names the file.
class CAdminSyncCommand
{
public:
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);
};
