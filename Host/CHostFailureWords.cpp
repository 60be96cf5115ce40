#include "Host/CHostFailureWords.h"

#include <algorithm>
#include <regex>

#include "Base/CAgentHome.h"
#include "Base/CAgentHomeAdvice.h"
#include "Base/CShellWord.h"
#include "Base/CTrustAdvice.h"
#include "Host/CHostRefusedJobKind.h"
#include "Host/CHostScriptedFailures.h"
#include "Scan/CFileScan.h"

namespace
{
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool AnyHas(const std::vector<std::string>& lines, const char* part)
{
    for (const std::string& line : lines)
        if (Has(line, part))
            return true;
    return false;
}
// The item the innermost cause line with this system answer names ("[<path>]", or the file of a
// failed write); a line that holds only the answer ("Permission denied (errno 13)") is about the
// item of the line that leads to it. Empty when none names one.
std::string PathThatFailed(const std::vector<std::string>& lines, const char* answer)
{
    bool bAnswered = false;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    {
        bAnswered = bAnswered || Has(*it, answer);
        if (!bAnswered)
            continue;
        const std::string written = CAgentHomeAdvice::PathWritten(*it);
        if (!written.empty())
            return written;
        const size_t cannot = it->find(" cannot be ");
        if (!it->empty() && (*it)[0] == '/' && cannot != std::string::npos)
            return it->substr(0, cannot);
        const size_t open = it->find('[');
        const size_t close = open == std::string::npos ? std::string::npos : it->find(']', open);
        if (close == std::string::npos || close == open + 1 || (*it)[open + 1] != '/')
            continue;
        return it->substr(open + 1, close - open - 1);
    }
    return std::string();
}

// The folder of that item.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folder of the item a cause line with this system answer names; empty when none names one.
std::string FolderThatFailed(const std::vector<std::string>& lines, const char* answer)
{
    return FolderOf(PathThatFailed(lines, answer));
}

// Whether `inner` is `outer` or below it.
bool IsWithin(const std::string& inner, const std::string& outer)
{
    return inner == outer || outer == "/" || inner.compare(0, outer.size() + 1, outer + "/") == 0;
}

// How the innermost cause line with this system answer used its item: read (opened for reading,
// examined, listed) or made and written.
CAgentHomeAdvice::EUse UseThatFailed(const std::vector<std::string>& lines, const char* answer)
{
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (Has(*it, answer))
            return Has(*it, "for reading") || Has(*it, "examine") || Has(*it, "cannot be read") ? CAgentHomeAdvice::eRead
                                                                                                : CAgentHomeAdvice::eWrite;
    return CAgentHomeAdvice::eWrite;
}

// The advice for an item of the agent home that a cause line says is not a folder; empty when
// none says so.
std::string NotAFolderInHome(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        if (Has(line, "] is not a folder"))
        {
            const std::string advice = CAgentHomeAdvice("skerro", "run the job again").ForText(line);
            if (!advice.empty())
                return advice;
        }
    return std::string();
}

// Whether the folder is a job-results folder of the agent home (or below one).
bool IsResults(const std::string& folder)
{
    return IsWithin(folder, CAgentHome::JobResultsRoot());
}
}  // namespace

std::vector<std::string> CHostFailureWords::WhatToDo(const std::vector<std::string>& lines, const std::string& app,
                                                    const std::string& client)
{
    const std::string subclient = app.empty() ? std::string("<realmset>:<number>") : app;
    std::vector<std::string> todo;
    static const std::regex kTaskOptions("task options of (?:ad-hoc )?job ([0-9]+)");
    std::smatch task;
    std::string taskJob;
    for (const std::string& line : lines)
        if (taskJob.empty() && std::regex_search(line, task, kTaskOptions))
            taskJob = task[1];
    // A task that names no directive file, or one whose file cannot be read.
    static const std::regex kNoDirective("No directive file is set for job ([0-9]+)|The task options of job ([0-9]+), which name "
                                         "its directive file, are not used|The directive file \\[.+\\] of job ([0-9]+) does not "
                                         "exist|The task options of job ([0-9]+) give paths, and an on-demand job reads only");
    static const std::regex kRefusedDirective("The directive file (.+) is refused: it is writable by its group or by others");
    std::smatch directive;
    std::string directiveJob;
    std::string refusedDirective;
    for (const std::string& line : lines)
    {
        if (directiveJob.empty() && std::regex_search(line, directive, kNoDirective))
            directiveJob = directive[directive[1].matched ? 1 : directive[2].matched ? 2 : directive[3].matched ? 3 : 4];
        if (refusedDirective.empty() && std::regex_search(line, directive, kRefusedDirective))
            refusedDirective = directive[1];
    }
    // A step of a job kind's setting-up that was left out: the command that takes it; a file of
    // the job's own to correct.
    static const struct
    {
        std::regex cause;
        const char* todo;  // "$1".."$9": what the cause names, as a word of a command; "<app>": the subclient
    } kSetUpSteps[] = {
        // The archive-and-delete job of a subclient without the archive-and-delete rule.
        {std::regex("Delete file without backup not available for stubbing job"),
         "Run the scan without -stub, or give the subclient the archive-and-delete rule (docs/jobs.md, archive-and-delete): "
         "skerro-admin subclient edit --app <app> --set options.diskCleanupRuleFlags=4, then run the job again."},
        {std::regex("the directive file \\[(.+)\\] lists could be scanned"),
         "Check the paths the directive file $1 lists (one absolute path a line, of a file or folder that exists), then run "
         "the scan again."},
        {std::regex("The earlier state \\[(.+?)\\] this scan compares with is damaged"),
         "Run a full scan (-t 1), or copy the TempDirChangeFile of the last scan whose backup succeeded to $1; then run "
         "this scan again."},
        {std::regex("The VM mount document \\[.+?\\] does not exist|\\] is a folder, not a VM mount document"),
         "Write the VM mount document: skerro-admin vm-mount write --file <document> --policy <policy id> --vm-name <name> "
         "--vm-guid <GUID> --disk <guest path>=<local folder> (docs/jobs.md, recipe vm-content-indexing), then give it to "
         "-vmMountXML."},
        {std::regex("No index server is set"), "Set the index server: skerro-admin index-server set --url <address>, then run the job again."},
        // A content entry that is no role entry ("/R1", a folder) is not a role to add.
        {std::regex("The content entry \\[(.+?)\\] of the index backup names no role: .*\\(here \"(.+?)\"\\)"),
         "Name the role in the subclient's content as /%<role>%: skerro-admin subclient edit --app <app> --remove content "
         "$1 --add content $2, then run the job again."},
        {std::regex("The content entry \\[(.+?)\\] of the index backup names no role"),
         "Name the role in the subclient's content as /%<role>%: skerro-admin subclient edit --app <app> --remove content "
         "$1 --add content /%<role>%, then run the job again."},
        {std::regex("Role \\[(.+?)\\] is unknown to the index server"),
         "Add the role to the index server: skerro-admin index-server role --name $1, then run the job again."},
        {std::regex("Role \\[(.+?)\\] has no node or collection on the index server"),
         "Add a collection of a node to the role: skerro-admin index-server collection --role $1 --node <node> --name "
         "<collection> --folder <folder>, then run the job again."},
        {std::regex("the role \\[(.+?)\\], collection \\[(.+?)\\]\n(?:.*\n)*?Cannot list collection folder \\[(.+?)\\]"),
         "Make the collection's folder $3 exist and readable for the agent, or give the collection the folder its index "
         "files are in: skerro-admin index-server collection --role $1 --node <node> --name $2 --folder <folder>; then run "
         "the job again."},
        {std::regex("The object-server query library is not installed"),
         "Install it: skerro-admin objsrv install, then run the job again."},
        {std::regex("The object-server query library cannot be loaded"),
         "Install it again: skerro-admin objsrv install, then run the job again."},
        {std::regex("The client host ([^ ]+) is not defined"),
         "Define the client host: skerro-admin proxyclient add --host $1 --root <folder>, then run the job again."},
        {std::regex("The client host \\[(.+?)\\] did not complete job [0-9]+"),
         "Check the client host $1 and its scan log, then run the job again."},
        {std::regex("Client host ([^ ]+) could read none of the content"),
         "Check the subclient's content (skerro-admin show subclient <app>) and the folder that stands for the file "
         "system of client host $1 (skerro-admin proxyclient add --host $1 --root <folder>), then run the job again."},
        {std::regex("The client (.+?) has no host name"),
         "Give the client the host name of its proxy client: skerro-admin client set --name $1 hostName=<host>, then run "
         "the job again."},
        {std::regex("The client (.+?) has the host name \\[(.*?)\\], which is not one a proxy client takes"),
         "Give the client the host name of its proxy client (no \"/\", not \".\" or \"..\"): skerro-admin client set "
         "--name $1 hostName=<host>, then run the job again."},
        {std::regex("The OpenVMS client (.+?) has no (properties\\.[A-Za-z]+)"),
         "Set the client's values: skerro-admin client set --name $1 $2=<value> (and each other one named), then run the "
         "job again."},
        {std::regex("The client (.+?) of proxy-client subclient \\[.*?\\] has properties\\.openVMSProxyClientId="),
         "Give the client its proxy client id: skerro-admin client set --name $1 properties.openVMSProxyClientId=1, then "
         "run the job again."},
        // An incremental or differential given no job whose earlier image or store it may take.
        {std::regex("This job was given no last (full|incremental) job \\(-(lf|li)\\), so it has no earlier [a-z]+ to "
                    "take\n(?:.*\n)*?.*was written by job ([0-9]+)"),
         "When job $3 is the last $1 job, run this job again with -$2 $3 (or run a full job first)."},
        // One given a last job whose image or store is not the one kept: the kept one's writer.
        {std::regex("The earlier (?:image|store) kept is job ([0-9]+)'s, not that of the last (full|incremental) job given "
                    "\\(-(lf|li) [0-9]+\\)"),
         "When job $1 is the last $2 job, run this job again with -$3 $1 (or run a full job first)."},
        {std::regex("This job's -lf 0 names no last full job, so it has no earlier [a-z]+ to take\n(?:.*\n)*?.*was written "
                    "by job ([0-9]+)"),
         "When job $1 is the last full job, run this job again with -lf $1 (or run a full job first)."},
        {std::regex("The earlier image this job takes from .+ is damaged"),
         "Run a full job (-f 1) and its backup phase, then give the next incremental or differential job -lf with that "
         "full job's id."},
        {std::regex("The backup phase of job ([0-9]+), [a-z ]+ \\(level ([0-9])\\), did not run after its scan"),
         "Run the backup phase of job $1: skerro-admin backup-phase --app <app> --level $2, then run the job again."},
        {std::regex("another scan of this subclient is running: job ([0-9]+)"),
         "Wait for job $1 to end, then run the job again."},
        {std::regex("another scan of this subclient is running \\(its job id is not written yet\\)"),
         "Wait for the other scan of the subclient to end, then run the job again."},
        {std::regex("The proxy scan library is not installed"),
         "Install it: skerro-admin proxyclient install, then run the job again."},
        {std::regex("Client program \\[.+?\\] not found"),
         "Install it: skerro-admin proxyclient install, then run the job again."},
        {std::regex("Client program \\[.+?\\] is not a regular file of the agent's own"),
         "Install it again: skerro-admin proxyclient install, then run the job again."},
        // A client program that ended, closed its connection or kept silent before it greeted the
        // job is not the one installed with the agent.
        {std::regex("The client program \\[(.+?)\\] (?:ended \\(.*?\\) without connecting|closed its connection without "
                    "connecting|did not connect within|sent \\[.*?\\] in place of its greeting)"),
         "Install the client program again (skerro-admin proxyclient install puts the one built with the agent at $1), "
         "then run the job again."},
        {std::regex("The storage knows no snapshots of job ([0-9]+)"),
         "Take the snapshot job's snapshot first: skerro-admin snapshot take --job $1 --source <folder>, then run the job again."},
        {std::regex("No snapshot of job ([0-9]+) holds the content \\[(.+?)\\]"),
         "Take the snapshot job's snapshot of the content: skerro-admin snapshot take --job $1 --source $2, then run the job "
         "again."},
        {std::regex("The management server knows no policy ([0-9-]+)"),
         "Write the policy first: skerro-admin policy set --id $1, then run the job again."},
        {std::regex("no change bitmap of snapshot job ([0-9]+) is stored with its index"),
         "Store the snapshot job's change bitmap first: skerro-blkbitmap store --job $1 --file <bitmap> (skerro-blkbitmap "
         "diff --old <earlier image> --new <snapshot> --volume <volume> --out <bitmap> makes one), then run the job again."},
        {std::regex("The index has no item list of snap job ([0-9]+)|The data mover keeps no index files of snapshot job ([0-9]+)"),
         "Keep the snapshot catalog with the index first: skerro-admin data-mover keep --app <app> --job $1$2, then run the job "
         "again."},
        {std::regex("archive files of snapshot job ([0-9]+) could not be listed\n(?:.*\n)*?The archive manager has no catalog|"
                    "the archive manager's catalog records no archive files of snapshot job ([0-9]+)|"
                    "snapshot jobs before job ([0-9]+) are not yet copied: the archive manager's catalog \\[.+?\\] cannot be read: "
                    "No such file or directory"),
         "Record the snapshot job's archive files first: skerro-admin archive-manager job --job $1$2$3 --data-mover <data mover> "
         "--app <app> --archive-file <id>:1:<time> --archive-file <id>:6:<time> (1 data, 6 metadata), then run the job again."},
        {std::regex("the archive manager's record of snapshot job ([0-9]+) (names no data mover|has no metadata archive file)"),
         "Record the snapshot job's archive files again, with its data mover and its metadata archive file (the record "
         "replaces the one there): skerro-admin archive-manager job --job $1 --data-mover <data mover> --app <app> "
         "--archive-file <id>:1:<time> --archive-file <id>:6:<time> (1 data, 6 metadata), then run the job again."},
        {std::regex("the metadata archive file time [0-9]+ of snapshot job ([0-9]+) is later than the data mover takes"),
         "Record the snapshot job's archive files again with a metadata archive file time the data mover takes: "
         "skerro-admin archive-manager job --job $1 --data-mover <data mover> --app <app> --archive-file <id>:1:<time> "
         "--archive-file <id>:6:<time> (1 data, 6 metadata), then run the job again."},
    };
    // The causes one a line, so that a step's cause may read on into the line below ("\n").
    std::string causes;
    for (const std::string& line : lines)
        causes += line + "\n";
    // What the agent keeps or reads in its home, which someone else could have changed.
    const std::string trust = CTrustAdvice("run the job again", "run a full backup").For(causes);
    if (!trust.empty())
        return {trust};
    for (const auto& step : kSetUpSteps)
    {
        std::smatch named;
        if (!std::regex_search(causes, named, step.cause))
            continue;
        std::string text = step.todo;
        std::vector<std::pair<std::string, std::string>> marks{{"<app>", subclient}};
        for (size_t i = 1; i < named.size() && i <= 9; ++i)
            marks.emplace_back("$" + std::to_string(i), CShellWord::Quote(named[i].str()));
        for (const auto& [mark, value] : marks)
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
                text.replace(at, mark.size(), value);
        return {text};
    }
    // A subclient whose configuration cannot be read is defined when a failure is scripted for
    // it: that failure answers in place of its configuration.
    const bool bConfigurationUnread = AnyHas(lines, "cannot be read") && AnyHas(lines, "configuration of application");
    const std::string scriptedForSubclient =
        bConfigurationUnread ? CHostScriptedFailures::WhatToDo(app, CHostScriptedFailures::eSubclient) : std::string();
    const std::string refusedKind = CHostRefusedJobKind::WhatToDo(lines, subclient);
    if (!refusedKind.empty())
        todo.push_back(refusedKind);
    else if (AnyHas(lines, "is not on a share of a file server the agent knows"))
        todo.push_back("Run the scan without -amr: content on this machine needs no share mount. -amr is for content "
                       "that is a share of a file server, named /<server><export path>.");
    else if (AnyHas(lines, "agent setting DeleteFileJob is not 1"))
        todo.push_back("Enable it: skerro-admin setting set --section FileSystemAgent DeleteFileJob=1 (docs/jobs.md, "
                       "archive-and-delete), then run the job again.");
    else if (AnyHas(lines, "runs only as the archive-and-delete scan"))
    {
        // What the refusal names as missing, and the command that gives each.
        std::string set;
        for (const char* option : {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4"})
            if (AnyHas(lines, option))
                set += std::string(" --set options.") + option;
        std::string commands = set.empty() ? std::string() : "skerro-admin subclient edit --app " + subclient + set;
        if (AnyHas(lines, "DeleteFileJob=1"))
            commands += (commands.empty() ? "" : "; ") + std::string("skerro-admin setting set --section FileSystemAgent DeleteFileJob=1");
        todo.push_back("Run the scan without -stub, or make the subclient one whose archiving scan deletes, without a backup, "
                       "the files that pass its rules (docs/jobs.md, archive-and-delete)" +
                       (commands.empty() ? std::string(".") : ": " + commands + "."));
    }
    else if (!directiveJob.empty())
        todo.push_back("Name the files of the on-demand job: skerro-admin task set --job " + directiveJob +
                       " --directive <file> (a file only its owner may write), then run the job again.");
    else if (!refusedDirective.empty())
        todo.push_back("Let only its owner write the directive file (chmod go-w " + CShellWord::Quote(refusedDirective) + "), then run the job again.");
    else if (!taskJob.empty() && AnyHas(lines, "name could be scanned") && !PathThatFailed(lines, "No such file or directory").empty())
        todo.push_back("The path " + CShellWord::Quote(PathThatFailed(lines, "No such file or directory")) + " that job " + taskJob +
                       " names does not exist: make it exist, or name the paths of the ad-hoc job anew (skerro-admin task "
                       "set --job " + taskJob + " --path <path>), then run the job again.");
    else if (!taskJob.empty())
        todo.push_back("Name the paths of the ad-hoc job: skerro-admin task set --job " + taskJob +
                       " --path <path> (or --directive <file>), then run the job again.");
    else if (!scriptedForSubclient.empty())
        todo.push_back(scriptedForSubclient);
    else if (AnyHas(lines, CFileScan::kSubclientNotDefined) || bConfigurationUnread)
        todo.push_back("Define the subclient first: skerro-admin subclient add --client " +
                       (client.empty() ? std::string("<client>") : CShellWord::Quote(client)) + " --app " + subclient +
                       " --content <folder> (skerro-admin list shows what is defined).");
    else if (AnyHas(lines, ("The agent home [" + CAgentHome::Root() + "] is not a folder").c_str()))
        todo.push_back(CAgentHomeAdvice("skerro", "run the job again").NotAFolder());
    else if (!NotAFolderInHome(lines).empty())
        todo.push_back(NotAFolderInHome(lines));
    else if (AnyHas(lines, "No space left on device"))
    {
        const std::string folder = FolderThatFailed(lines, "No space left on device");
        todo.push_back(folder.empty()    ? "Free space where the job writes its work files (the results folder) and run the job again."
                       : IsResults(folder) ? "Free space where the job writes its work files (the results folder " + folder +
                                                ") and run the job again."
                       // The agent home's own folders (the job's journal, the log) lie on its file system.
                       : IsWithin(folder, CAgentHome::Root())
                           ? "Free space on the file system of " + CAgentHome::Root() + " (the agent home) and run the job again."
                           : "Free space on the file system of " + folder + " and run the job again.");
    }
    else if (AnyHas(lines, "Read-only file system"))
    {
        // No change of permissions mends a read-only mount: the file system is named.
        const std::string path = PathThatFailed(lines, "Read-only file system");
        const std::string folder = FolderOf(path);
        // The agent home's own folders lie on its file system; a results folder may be mounted apart.
        todo.push_back(path.empty() || (IsWithin(path, CAgentHome::Root()) && !IsResults(folder))
                           ? CAgentHomeAdvice("skerro", "run the job again").ReadOnly()
                           : "The file system of " + folder + " is mounted read-only: mount it writable and run the job again.");
    }
    else if (AnyHas(lines, "Permission denied"))
    {
        const char* answer = "Permission denied";
        const std::string folder = FolderThatFailed(lines, answer);
        const std::string path = PathThatFailed(lines, answer);
        const CAgentHomeAdvice::EUse use = UseThatFailed(lines, answer);
        const CAgentHomeAdvice advice("skerro", "run the job again");
        const std::string home = path.empty() ? std::string() : advice.ForItem(path, use);
        const char* adjective = use == CAgentHomeAdvice::eRead ? "readable" : "writable";
        todo.push_back(!home.empty()     ? home
                       : folder.empty()    ? std::string("Make the results folder ") + adjective + " for the agent and run the job again."
                       : IsResults(folder) ? std::string("Make the results folder ") + adjective + " for the agent (" + folder +
                                                ") and run the job again."
                                          : advice.ForRefused(path, use));
    }
    else if (AnyHas(lines, "No such file or directory") && AnyHas(lines, "content"))
        todo.push_back("Check the subclient's content (skerro-admin show subclient " + subclient +
                       ") and correct it with skerro-admin subclient edit.");
    // A failure none of the causes above explains: one scripted for the job's subclient, its
    // client or the server answers in place of the query.
    if (todo.empty())
    {
        const std::string scripted = CHostScriptedFailures::WhatToDo(app, CHostScriptedFailures::eJob);
        if (!scripted.empty())
            todo.push_back(scripted);
    }
    return todo;
}
