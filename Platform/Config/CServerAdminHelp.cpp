#include "Platform/Config/CServerAdminHelp.h"

#include <ostream>

#include "Base/CAgentHome.h"

namespace
{
struct SCommandHelp
{
    const char* command;
    const char* sub;       // empty: the command has no sub-commands
    const char* synopsis;  // continuation lines start with six blanks
    const char* details;   // lines of the command's own help, each indented by four blanks
};

const SCommandHelp kCommands[] = {
    {"client", "add", "client add --name <client> [--id <n>] [--realmset <n>] [--host <name>]",
     "    Defines a client. Its id is the next free one unless --id gives it, its realmset 2 and its\n"
     "    host name its own name unless given. A subclient names an existing client.\n"},
    {"client", "set", "client set --name <client> <key>=<value>...",
     "    Changes values of the client: id, realmset, hostName, personalWorkstation, tidemarch,\n"
     "    baseVersion, operatingSystemId, jobResultDirectory, properties.openVMSProxyClientId,\n"
     "    properties.openVMSUserName, properties.openVMSUserPassword, properties.baseInstallFolder,\n"
     "    properties.nutanixArrayId, properties.userCentric. A password is stored as given and\n"
     "    never printed back: this command and show client say <hidden> in its place.\n"},
    {"client", "fail", "client fail --name <client> <query> [<status>]",
     "    Makes the client's query (a method name) answer the status (default 1; 0 removes it).\n"},
    {"subclient", "add",
     "subclient add --client <client> --app <realmset>:<number> [--default] [--name <name>] [--app-type <n>]\n"
     "      [--kind plain|distributed|gpfs] [--instance <name>] [--instance-id <n>] [--backupset <name>]\n"
     "      [--backupset-id <n>] [--content <path>]... [--exception <path>]...\n"
     "      [--filter <pattern>]... [--filter-exception <pattern>]... [--file-include <pattern>]...\n"
     "      [--file-filter <pattern>]... [--system-filter <pattern>]... [--system-filter-exception <pattern>]...\n"
     "      [--option <key>=<value>]...",
     "    Defines the subclient of application id <realmset>:<number>. --client names a client that\n"
     "    exists (skerro-admin client add --name <client> makes one). The subclient belongs to the\n"
     "    backup set of its client, application type (29), instance and backup set (defaultBackupSet).\n"
     "    --default makes it the default subclient of that backup set, named \"default\" unless --name\n"
     "    is given: it protects its content except the content of the backup set's other subclients.\n"
     "    A backup set has at most one default subclient. Any other subclient protects all of its\n"
     "    content, also where another subclient's content lies inside it, and is named by --name or,\n"
     "    without it, \"subclient<number>\". Names differ within a backup set; the name \"default\"\n"
     "    is the default subclient's. A new subclient gets the options indexingV2, unixMtime and\n"
     "    unixCtime = true unless --option sets them.\n"
     "    The paths of --content, --exception, --filter, --filter-exception, --file-include and\n"
     "    --file-filter are taken in canonical form only: one \"/\" between components, no \".\" or\n"
     "    \"..\" component, no \"/\" at the end (but on \"/\" itself; an exception or filter that names\n"
     "    folders only keeps one). A content path's \"/\" at the end is dropped, as every command\n"
     "    drops it from a folder's path (on a file it is refused: write the file without it). Any\n"
     "    other form is refused, and the message names the canonical form (write //data/x as\n"
     "    /data/x); a path with \"..\" is refused, never resolved.\n"
     "    An entry with pattern characters (* ? [ ]) is stored as given, with a line saying how the\n"
     "    scan reads it where it may be a real name: an exception or filter leaves out what the\n"
     "    pattern matches and, written with brackets, the path of exactly that name too (a plain\n"
     "    pattern such as *.tmp gets no line); a content entry is the path of exactly that name\n"
     "    while one exists, a pattern where none does; filter exceptions stay patterns (\\[ names\n"
     "    a bracket).\n"
     "    A content path that does not exist on this host is kept, with a warning on standard error:\n"
     "    a file system may be mounted there later, and until then a scan reports it as a failure.\n"},
    {"subclient", "edit",
     "subclient edit --app <r>:<n> [--add <list> <entry>]... [--remove <list> <entry>]... [--set <key>=<value>]...",
     "    Adds to and removes from the lists (content, contentExceptions, filters, filterExceptions,\n"
     "    fileIncludes, fileFilters, systemFilters, systemFilterExceptions) and sets values (name,\n"
     "    appType, client, guid, instance.*, backupSet.*, options.<option>). The rules of subclient\n"
     "    add hold afterwards too: an existing client, one default subclient and distinct names per\n"
     "    backup set, and paths added to the lists in canonical form only. At least one of --add,\n"
     "    --remove and --set is given.\n"},
    {"subclient", "option", "subclient option --app <r>:<n> <key>=<value>...",
     "    Sets options of the subclient (aclCollection, trueUp, defaultSubclient, ...); the rules of\n"
     "    subclient add hold afterwards too.\n"},
    {"subclient", "fail", "subclient fail --app <r>:<n> <query> [<status>]",
     "    Makes the subclient's query (a method name) answer the status (default 1; 0 removes it).\n"},
    {"subclient", "remove", "subclient remove --app <r>:<n>", "    Removes the subclient.\n"},
    {"server", "set", "server set <key>=<value>...", "    Sets values of the server: name, hostName, modifiedFileListResponse.\n"},
    {"server", "fail", "server fail <query> [<status>]",
     "    Makes the server's query answer the status (default 1; 0 removes it).\n"},
    {"server", "job-types", "server job-types <type>...", "    The job types that may clean up job results.\n"},
    {"misc-option", "set", "misc-option set --option <n> [--value1 <n>] [--value2 <n>] [--text <text>]",
     "    Sets a miscellaneous option of the server.\n"},
    {"controlhost", "add", "controlhost add --id <n> --user <name> --url <address> --password-stdin",
     "    Defines a storage-array control host. The password is one line on standard input (a\n"
     "    password on the command line, --password, is refused: every user can read it there); it\n"
     "    is stored sealed under the root-only key <home>/password.key, made on first use. --user\n"
     "    (no blanks or control characters) and --url are not empty. A control host of the same id\n"
     "    is replaced whole, and the output says so.\n"},
    {"rules", "set", "rules set [--client-id <n> [--app-type <n>]] --file <rules.xml>",
     "    Stores job error-control rules for a client (and application type), or without --client-id\n"
     "    for every client and application type. A file the job could not read as rules is refused.\n"},
    {"list", "", "list", "    Prints where the agent home is, then its clients and subclients. A client or subclient file\n"
                         "    that cannot be read is named with its cause on standard error, and the command exits 1; so\n"
                         "    does an agent home that is refused, cannot be read or does not exist, after the line that\n"
                         "    names it.\n"},
    {"show", "", "show client <name> | show subclient <r>:<n> | show server",
     "    Prints a client, a subclient or the server settings as stored.\n"},
    {"backup-phase", "", "backup-phase --app <r>:<n> --level <1|2|4>",
     "    Does what the phase after a scan does: the scan's dir-change image DCTmp.qdf becomes\n"
     "    DCTot.qdf after a full (level 1), DCInc.qdf otherwise; a SQLite change store\n"
     "    DirChangePending.db is copied to DirChangeFull.db or DirChangeIncremental.db, and a GPFS\n"
     "    subclient's fileset list FileSetTmp.qdf to FileSetTot.qdf or FileSetInc.qdf. Only an\n"
     "    image or store a scan finished is promoted, and never while a scan of the subclient\n"
     "    runs, and only at the level of the job that wrote the image: otherwise nothing changes\n"
     "    and the cause is shown.\n"},
    {"index", "capture", "index capture --app <r>:<n>",
     "    Records the subclient's content as it is on disk as what the backup index holds; the\n"
     "    true-up browse reads it.\n"},
    {"index", "remove", "index remove --app <r>:<n>",
     "    Removes the record of the subclient's content that index capture made.\n"},
    {"snapshot", "take",
     "snapshot take --job <id> --source <folder or image file> [--archive-id <n>] [--mount-options <text>] [--flags <n>]",
     "    Copies the live folder as the snapshot job's snapshot of it (in the agent home, under\n"
     "    Snapshots/<id>); snapshot catalogs of that job scan the copy. The source may also be the\n"
     "    image file of a block-level volume, copied as a file. Interrupted (Ctrl-C), it exits 130\n"
     "    saying what of the copy it left.\n"},
    {"task", "set", "task set --job <id> [--directive <file>] [--path <path>]... | --index-query <text>",
     "    Writes the task options of a job, <home>/Server/tasks/<id>.json, anew: --directive names\n"
     "    the directive file (a list of absolute paths, one a line, empty lines skipped; the\n"
     "    ad-hoc and on-demand jobs read it; a file the job would refuse - unreadable, another\n"
     "    user's, writable by its group or by others - is refused, and so is a line the job would\n"
     "    refuse or read as another path, such as a relative name or one with a blank at an end),\n"
     "    --path adds a path to the ad-hoc content of the job's option document. Paths are\n"
     "    absolute; at least one of the two is given. --index-query makes the job criteria-based\n"
     "    instead: an ad-hoc job backs up what the index answers to the query (adhoc-query add\n"
     "    stores the answer). An ad-hoc job (skerro ... -adhoc) without task options fails.\n"},
    {"task", "remove", "task remove --job <id>", "    Removes the task options of the job.\n"},
    {"sync", "set", "sync set --app <r>:<n> --folder <id>=<path>...",
     "    Writes the sync folders of a laptop subclient (its client has personalWorkstation=true),\n"
     "    <home>/Server/sync/<subclient id>.json, anew, in the order given: a positive id and an\n"
     "    absolute path (or a moniker such as /%HOME%) each. For another client's subclient they\n"
     "    are kept with a warning: the scan ignores them until the client is a laptop.\n"},
    {"sync", "remove", "sync remove --app <r>:<n>", "    Removes the sync folders of the subclient.\n"},
    {"adhoc-query", "add",
     "adhoc-query add --query <text> [--app <r>:<n>] --item <path>... [--folder <path>]...\n"
     "      | adhoc-query add --query <text> [--app <r>:<n>] --fail <code>",
     "    Stores in <home>/Server/adhocqueries.json what the index answers to the query of a\n"
     "    criteria-based ad-hoc job (task set --index-query <text>): the files (--item) and folders\n"
     "    (--folder) it finds, absolute paths given once each, or the Win32 code it fails with. It\n"
     "    replaces the answer stored for the same query and subclient and keeps the others. --app\n"
     "    limits the answer to jobs that ask about that subclient; it is served before the answer\n"
     "    for every subclient. A query without an answer finds nothing.\n"},
    {"adhoc-query", "remove", "adhoc-query remove --query <text> [--app <r>:<n>]",
     "    Removes the answer to the query (for that subclient only, with --app); the file goes with\n"
     "    its last answer. No answer to remove fails the command.\n"},
    {"objsrv", "install", "objsrv install [--from <folder>]",
     "    Puts the object-server query library libObjSrvWEX.so into the agent home, where a\n"
     "    content-store job (application type 124) loads it: from --from, else from the folder of\n"
     "    skerro-admin or ../lib beside it. The library is copied only when the loader would load\n"
     "    it there: a regular file of root or this account that nobody else can change.\n"},
    {"objsrv", "add-document",
     "objsrv add-document --logical-path <path> --physical-path <file> [--guid <text>] [--bucket <n>]\n"
     "      [--flags <n>]",
     "    Adds a document of the content store to <home>/Server/objsrv.json (bucket 1, flags 0 and\n"
     "    the GUID version<n> unless given). A job backs up the documents whose file changed after\n"
     "    the subclient's lastBackupStartTime (every document when it is not set; see subclient\n"
     "    option). A document of the same logical path is replaced and keeps its number. Paths\n"
     "    are absolute; no \"|\" or line break.\n"},
    {"objsrv", "clear", "objsrv clear", "    Removes <home>/Server/objsrv.json; fails when there is none.\n"},
    {"proxyclient", "install", "proxyclient install [--from <folder>]",
     "    Puts the proxy scan library libClProxy.so and the client program it starts,\n"
     "    skerro-proxyclient, into the agent home (from --from, else from the folder of skerro-admin\n"
     "    or ../lib beside it), checked as the loader checks a library.\n"},
    {"proxyclient", "add",
     "proxyclient add --host <host> --root <folder> [--token <entry>=<client path>]...\n"
     "      [--reference-time <seconds>] [--failure <line>]...",
     "    Writes <home>/Server/proxyclients/<host>.json, the remote client a proxy-client job\n"
     "    (application type 38) scans through: --root stands for the client's \"/\", --token gives\n"
     "    the client path of a predefined entry (/%ALLUSER%=/QSYS.LIB), --reference-time the time\n"
     "    the client reports, --failure a line it adds to its failure list (<kind> <client\n"
     "    path>:<code>[#<text>], the kind Object, File or Folder, the code the system's error\n"
     "    number (1 to 2147483647, no leading zero), as\n"
     "    Object /QSYS.LIB/L.LIB/BAD.FILE:13#Not authorized; a client leaves out \"#\" when it\n"
     "    has no text). The host\n"
     "    is the client's hostName (client set --name <c> hostName=<host> operatingSystemId=118\n"
     "    properties.openVMSProxyClientId=1).\n"},
    {"proxyclient", "remove", "proxyclient remove --host <host>",
     "    Removes <home>/Server/proxyclients/<host>.json, the remote client proxyclient add wrote.\n"},
    {"filer", "add",
     "filer add --array <name> --name <file system> --source <folder> --path <array path> [--form pipe|brace]\n"
     "      [--flex-group yes|no] [--snapdiff yes|no] [--volume-from-index yes|no] [--secondary-array <name>\n"
     "      --secondary-name <name> --secondary-path <array path> [--control-host-id <n>]]",
     "    Describes a file system of a storage array in <home>/Filer/filer.json, which SnapDiff catalogs\n"
     "    read: the array and file-system names, the folder here that the file system holds (--source)\n"
     "    and its path on the array. --form pipe (snapshot engine 3, the default) or brace (engine 39);\n"
     "    --snapdiff no (default yes) keeps its catalogs to the tree walk, --flex-group yes likewise;\n"
     "    --volume-from-index yes sets the array's flag that the backup index names the volume. A\n"
     "    secondary copy names its array, file system, path and control host. A folder is held by one\n"
     "    file system and a name names one; names are letters, digits, \"_\", \"-\" and \".\", paths\n"
     "    absolute and canonical.\n"},
    {"filer", "remove", "filer remove --array <name> --name <file system>",
     "    Takes the file system out of <home>/Filer/filer.json.\n"},
    {"previous-snapshot", "",
     "previous-snapshot --job <catalog job> --snapshot-job <job> [--incremental-snapshot-job <job>]\n"
     "      --path <content path>...",
     "    Writes what the backup index answers the SnapDiff catalog job --job about each content path:\n"
     "    its last full catalog used snapshot sd_<--snapshot-job>, its last incremental catalog\n"
     "    sd_<--incremental-snapshot-job> (default the same), on the array path of the file system\n"
     "    that holds the path (skerro-admin filer add). The snapshots must be ones those earlier jobs\n"
     "    took (skerro-admin snapshot take). Replaces the job's index-browse script\n"
     "    <home>/Jobs/<job>/browse.xml.\n"},
    {"setting", "set", "setting set --section <section> [--unlisted] <name>=<value>...",
     "    Sets agent settings of one section (FileSystemAgent, HSM, IndexTransmitter, ...) in\n"
     "    <home>/settings.ini, as the agent changes them: under its lock, the file replaced whole.\n"
     "    Only the settings the agent reads are stored, each with a value its reader takes: a\n"
     "    section or setting the agent does not read is refused naming those it reads (--unlisted\n"
     "    stores it all the same), and so is a value out of its setting's range (nUseSQLiteDirchange\n"
     "    takes 0 or 1). A setting named \"n\" or \"b\" and a capital letter takes a number:\n"
     "    decimal, or 0x hexadecimal. A blank value is refused: setting remove makes the agent use\n"
     "    a setting's default. Lines of the file that are no setting are named as a warning.\n"},
    {"setting", "remove", "setting remove --section <section> <name>...",
     "    Removes agent settings of one section from <home>/settings.ini.\n"},
    {"archive-manager", "job",
     "archive-manager job --job <id> [--data-mover <name>] [--app <r>:<n>]\n"
     "      [--archive-file <id>:<type>:<creation time>[:<last of cycle time>]]... [--unmaterialized <snap job id>]...\n"
     "      [--aged-in-cycle]",
     "    Records what the archive manager knows of a job in its catalog <home>/Server/archivemanager.json,\n"
     "    replacing that job's earlier record and keeping the other jobs: its data mover, its subclient,\n"
     "    its archive files (type 1 data, 6 metadata; times in Unix seconds) and, for a snapshot job,\n"
     "    the earlier snapshot jobs never copied (--unmaterialized) and whether jobs of its cycle were\n"
     "    aged (--aged-in-cycle: a block-level copy then takes every block). An archive file another\n"
     "    job holds is refused.\n"},
    {"data-mover", "keep", "data-mover keep --app <r>:<n> --job <snap job id>",
     "    Keeps the snapshot catalog of the subclient's results folder with the snapshot job's index,\n"
     "    in the form of the subclient's index version. Version 1: the catalog's work files, in\n"
     "    <home>/Server/index/store/<r>_<n>/<job>/, where the backup copy fetches them. Version 2 (a\n"
     "    subclient with default options, indexingV2=true): what the backup copy rebuilds its collect files from, written whole:\n"
     "    the item list <home>/Server/index/items_<job>.txt (the catalog's items, kind and size as the\n"
     "    snapshot holds them), the values Sizeofbackup and volumes in <home>/Server/index/jobinfo_<job>.txt,\n"
     "    and the catalog's FilterTot.qdf in <home>/Server/index/files_<job>/.default/. The catalog must\n"
     "    have finished (its reusecollect.qdf exists); version 2 refuses an item missing from the\n"
     "    snapshot or outside its volumes, and writes nothing then.\n"},
    {"index-server", "set", "index-server set [--url <address>] [--fail-delete-state-files true|false]",
     "    Writes <home>/Server/indexserver.json, the index server that index backups (-pkg Solr,\n"
     "    with -SolrC a cloud backup, without it a single-node one) talk to: its address, and\n"
     "    whether deleting the single-node state files fails.\n"},
    {"index-server", "role", "index-server role --name <role> [--fail collectionName|startBackup|nodeList|init|none]",
     "    Adds a role of the index server to indexserver.json (a subclient's content \"/%<role>%\"\n"
     "    names it; a single-node backup always takes \"System Default\"). --fail makes that call\n"
     "    of the role fail (collectionName, startBackup: cloud; nodeList, init: single node), none\n"
     "    removes it.\n"},
    {"index-server", "collection",
     "index-server collection --role <role> --node <node client> --name <collection> --folder <folder>\n"
     "      [--host <host name>] [--metadata true|false] [--fail init|list|none] [--fail-after <n>|none]",
     "    Adds (or changes) a collection that the node holds for the role in indexserver.json,\n"
     "    adding the role and the node where missing. Its index files are the regular files under\n"
     "    --folder (an existing folder, absolute and canonical). The node's host name is --host,\n"
     "    else the node's own name. --fail makes its set-up (init: a cloud backup prepares each\n"
     "    collection, a single-node one its role) or its listing fail, --fail-after <n> its listing\n"
     "    after n files; none removes either.\n"},
    {"index-server", "host", "index-server host --node <node client> --host <host name>",
     "    Sets the host name the node answers with in indexserver.json.\n"},
    {"policy", "set",
     "policy set --id <policy id> [--mode metadata|content] [--include-filters <text>]\n"
     "      [--exclude-filters <text>] [--exclude-path <guest path>]... [--min-size <bytes>] [--max-size <bytes>]",
     "    Writes <home>/Server/policies/<policy id>.xml, the content-indexing policy a VM indexing\n"
     "    job asks for (the policy id of its VM mount document), replacing it whole: metadata (the\n"
     "    default) indexes what the file system says of each item, content pushes the files too;\n"
     "    include filters default to \"*\".\n"},
    {"vm-mount", "write",
     "vm-mount write --file <document> --policy <policy id> --vm-name <name> --vm-guid <GUID>\n"
     "      --disk <guest path>=<local folder>...",
     "    Writes the VM mount document <document> (an absolute path; mode 0644), which the\n"
     "    virtual-server agent leaves for skerro ... -vmCI|-vmCatalog -vmMountXML <document>: the\n"
     "    VM, its policy and where each guest folder is mounted on this host (guest path \"/\" is\n"
     "    the root; a folder inside the root's folder is marked as mounted under the root). The job\n"
     "    writes its progress and end status (status=\"0\" on success) into it. The GUID is 32 hex\n"
     "    digits as 0a1b2c3d-4e5f-6789-abcd-ef0123456789, in braces or not; each local folder\n"
     "    must exist.\n"},
    {"help", "", "help [<command>]  |  <command> [<sub-command>] --help",
     "    Prints the commands, or the help of one command.\n"},
};
} // namespace

void CServerAdminHelp::PrintUsage(std::ostream& out)
{
    out << "skerro-admin: define clients and subclients for jobs run without a management server.\n"
           "Agent home: "
        << CAgentHome::Describe() << "\nWhat a management server and a job manager would hold (clients, subclients, the\n"
           "options of jobs) is kept in "
        << CAgentHome::ServerDirectory() << " (SKERRO_HOME relocates the agent home).\n"
        << CAgentHome::HelpText() << "\n";
    for (const SCommandHelp& entry : kCommands)
        out << "  " << entry.synopsis << "\n";
    out << "\nA subclient names an existing client. --default makes the default subclient of its backup set\n"
           "(one per backup set), which leaves out the content of the set's other subclients; any other\n"
           "subclient is named (--name, or subclient<number>) and protects all of its content.\n"
           "\"skerro-admin <command> --help\" prints the help of one command; \"skerro-admin --version\" the version.\n\n"
           "Example: skerro-admin client add --name c1\n"
           "         skerro-admin subclient add --client c1 --app 2:17 --content /data\n\n"
           "Exit codes:\n"
           "  0  done; a warning on standard error (a path that does not exist yet, kept for a job that\n"
           "     reads it later) leaves it done\n"
           "  1  failed, the cause on standard error: the agent home, a stored definition, standard\n"
           "     input or a file the command names could not be read or written, or what is stored\n"
           "     refuses the command (a client that exists, a subclient that does not, a second default\n"
           "     subclient, an image of another level for backup-phase, an agent home that does not\n"
           "     exist for a command that only reads or removes, ...)\n"
           "  2  command-line mistake, named on standard error: an unknown command, sub-command or\n"
           "     option, a missing or malformed value, no command at all; nothing is stored\n"
           "  130  snapshot take interrupted (Ctrl-C, SIGINT): a line on standard error says so and names\n"
           "     the partial copy it left, which the next take of the job removes\n";
}

bool CServerAdminHelp::IsCommand(const std::string& command)
{
    for (const SCommandHelp& entry : kCommands)
        if (command == entry.command)
            return true;
    return false;
}

bool CServerAdminHelp::PrintCommand(std::ostream& out, const std::string& command, const std::string& sub)
{
    bool subKnown = false;
    bool commandKnown = false;
    bool hasSubs = false;
    for (const SCommandHelp& entry : kCommands)
        if (command == entry.command)
        {
            commandKnown = true;
            subKnown = subKnown || sub == entry.sub;
            hasSubs = hasSubs || *entry.sub != '\0';
        }
    // A word where the sub-command stands names one; an option there ("--app") does not.
    if (!commandKnown || (hasSubs && !subKnown && !sub.empty() && sub.compare(0, 2, "--") != 0))
        return false;
    for (const SCommandHelp& entry : kCommands)
        if (command == entry.command && (!subKnown || sub == entry.sub))
            out << "skerro-admin " << entry.synopsis << "\n" << entry.details;
    return true;
}
