#pragma once
#include <iosfwd>
#include <string>
#include <vector>

// The "skerro-admin" command: creates and edits the management-server fixtures
// (CServerFixtures) so that a job can be defined without a management server.
//
//   client add --name <client> [--id <n>] [--realmset <n>] [--host <name>]
//   client set --name <client> <key>=<value>...
//   client fail --name <client> <query> [<status>]
//   subclient add --client <client> --app <realmset>:<number> [--default] [--name <name>] [--app-type <n>]
//                 [--kind plain|distributed|gpfs] [--instance <name>] [--instance-id <n>]
//                 [--backupset <name>] [--backupset-id <n>]
//                 [--content <path>]... [--exception <path>]... [--filter <pattern>]...
//                 [--filter-exception <pattern>]... [--file-include <pattern>]...
//                 [--file-filter <pattern>]... [--system-filter <pattern>]...
//                 [--system-filter-exception <pattern>]... [--option <key>=<value>]...
//   subclient edit --app <r>:<n> [--add <list> <entry>]... [--remove <list> <entry>]...
//                 [--set <key>=<value>]...
//   subclient option --app <r>:<n> <key>=<value>...
//   subclient fail --app <r>:<n> <query> [<status>]        (status 0 removes the failure)
//   subclient remove --app <r>:<n>
//   server set <key>=<value>...
//   server fail <query> [<status>]
//   server job-types <type>...                            (job types that may clean up results)
//   misc-option set --option <n> [--value1 <n>] [--value2 <n>] [--text <text>]
//   controlhost add --id <n> --user <name> --url <address> --password-stdin   (password on standard input)
//   rules set [--client-id <n> [--app-type <n>]] --file <rules.xml>
//   index capture --app <r>:<n> | index remove --app <r>:<n>   (the true-up index list)
//   list
//   show client <name> | show subclient <r>:<n> | show server
//   backup-phase --app <r>:<n> --level <1|2|4>
//   snapshot take --job <id> --source <folder> [--archive-id <n>] [--mount-options <text>] [--flags <n>]
//   help [<command>]  |  <command> [<sub-command>] --help
//
// Every command reads its command line through CAdminCommandLine, which refuses what the command
// does not know (an unknown option, sub-command or word, a missing value) before anything is read
// or stored.
//
// A subclient names an existing client. Within its backup set (client, application type,
// instance, backup set) at most one subclient is the default one (--default), and the subclients'
// names differ: one defined without --name is named "subclient<number>".
class CServerAdmin
{
public:
    // Runs one command (arguments without the program name). Exit code (CAdminCommandLine: the
    // help lists them): 0 done, 1 failed, 2 malformed command line. Messages go to out and err;
    // in gives --password-stdin.
    static int Run(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out, std::ostream& err);

    static void PrintUsage(std::ostream& out);

    // Whether the command only reads or removes (list, show, backup-phase, "<command> remove",
    // "<command> clear"): in an agent home that does not exist it fails and makes nothing.
    static bool OnlyReadsOrRemoves(const std::vector<std::string>& arguments);

    // Whether the command may write log lines: help (also "<command> --help"), list and show
    // only read, so the program opens no log for them and makes nothing in the agent home.
    static bool WritesLog(const std::vector<std::string>& arguments);
};
