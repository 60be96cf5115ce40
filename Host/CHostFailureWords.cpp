#include "Host/CHostFailureWords.h"

#include <cerrno>

#include "Base/CAgentHome.h"
#include "Base/CAgentHomeAdvice.h"
#include "Base/CShellWord.h"
#include "Base/CTrustAdvice.h"
#include "Base/FXErrorUtil.h"
#include "Host/CHostRefusedJobKind.h"
#include "Host/CHostScriptedFailures.h"

namespace
{
// A step of a job kind's setting-up that was left out: the command that takes it; a file of the
// job's own to correct. In `todo`, "$1".."$9" are the arguments of the advice (those of `with`
// after those of `key`), each as a word of a command, and "<app>" is the subclient; `todoWithout`
// stands when the last argument is empty.
struct SSetUpStep
{
    EAdvice key;
    const char* todo;
    EAdvice with = EAdvice::eNone;  // advice the step needs as well (its arguments follow)
    const char* todoWithout = nullptr;
};

// In the order the advice prefers them.
const SSetUpStep kSetUpSteps[] = {
    // The archive-and-delete job of a subclient without the archive-and-delete rule.
    {EAdvice::eDeleteWithoutBackupNotAvailable,
     "Run the scan without -stub, or give the subclient the archive-and-delete rule (docs/jobs.md, archive-and-delete): "
     "skerro-admin subclient edit --app <app> --set options.diskCleanupRuleFlags=4, then run the job again."},
    {EAdvice::eDirectivePathsNotScanned,
     "Check the paths the directive file $1 lists (one absolute path a line, of a file or folder that exists), then run "
     "the scan again."},
    {EAdvice::eEarlierStateDamaged,
     "Run a full scan (-t 1), or copy the TempDirChangeFile of the last scan whose backup succeeded to $1; then run "
     "this scan again."},
    {EAdvice::eVMMountDocumentMissing,
     "Write the VM mount document: skerro-admin vm-mount write --file <document> --policy <policy id> --vm-name <name> "
     "--vm-guid <GUID> --disk <guest path>=<local folder> (docs/jobs.md, recipe vm-content-indexing), then give it to "
     "-vmMountXML."},
    {EAdvice::eIndexServerNotSet, "Set the index server: skerro-admin index-server set --url <address>, then run the job again."},
    // A content entry that is no role entry ("/R1", a folder) is not a role to add.
    {EAdvice::eContentEntryNotRole,
     "Name the role in the subclient's content as /%<role>%: skerro-admin subclient edit --app <app> --remove content "
     "$1 --add content $2, then run the job again.",
     EAdvice::eNone,
     "Name the role in the subclient's content as /%<role>%: skerro-admin subclient edit --app <app> --remove content "
     "$1 --add content /%<role>%, then run the job again."},
    {EAdvice::eRoleUnknown, "Add the role to the index server: skerro-admin index-server role --name $1, then run the job again."},
    {EAdvice::eRoleEmpty,
     "Add a collection of a node to the role: skerro-admin index-server collection --role $1 --node <node> --name "
     "<collection> --folder <folder>, then run the job again."},
    {EAdvice::eCollectionOfRole,
     "Make the collection's folder $3 exist and readable for the agent, or give the collection the folder its index "
     "files are in: skerro-admin index-server collection --role $1 --node <node> --name $2 --folder <folder>; then run "
     "the job again.",
     EAdvice::eCollectionFolderUnlisted},
    {EAdvice::eObjectServerLibraryMissing, "Install it: skerro-admin objsrv install, then run the job again."},
    {EAdvice::eObjectServerLibraryUnloadable, "Install it again: skerro-admin objsrv install, then run the job again."},
    {EAdvice::eClientHostUndefined,
     "Define the client host: skerro-admin proxyclient add --host $1 --root <folder>, then run the job again."},
    {EAdvice::eClientHostJobNotCompleted, "Check the client host $1 and its scan log, then run the job again."},
    {EAdvice::eClientHostReadNothing,
     "Check the subclient's content (skerro-admin show subclient <app>) and the folder that stands for the file "
     "system of client host $1 (skerro-admin proxyclient add --host $1 --root <folder>), then run the job again."},
    {EAdvice::eClientHostNameMissing,
     "Give the client the host name of its proxy client: skerro-admin client set --name $1 hostName=<host>, then run "
     "the job again."},
    {EAdvice::eClientHostNameRefused,
     "Give the client the host name of its proxy client (no \"/\", not \".\" or \"..\"): skerro-admin client set "
     "--name $1 hostName=<host>, then run the job again."},
    {EAdvice::eOpenVMSValueMissing,
     "Set the client's values: skerro-admin client set --name $1 $2=<value> (and each other one named), then run the "
     "job again."},
    {EAdvice::eOpenVMSProxyClientId,
     "Give the client its proxy client id: skerro-admin client set --name $1 properties.openVMSProxyClientId=1, then "
     "run the job again."},
    // An incremental or differential given no job whose earlier image or store it may take.
    {EAdvice::eNoLastJobGiven, "When job $3 is the last $1 job, run this job again with -$2 $3 (or run a full job first)."},
    // One given a last job whose image or store is not the one kept: the kept one's writer.
    {EAdvice::eEarlierStateOfOtherJob,
     "When job $1 is the last $2 job, run this job again with -$3 $1 (or run a full job first)."},
    {EAdvice::eLastFullZero, "When job $1 is the last full job, run this job again with -lf $1 (or run a full job first)."},
    {EAdvice::eEarlierImageDamaged,
     "Run a full job (-f 1) and its backup phase, then give the next incremental or differential job -lf with that "
     "full job's id."},
    {EAdvice::eBackupPhaseNotRun,
     "Run the backup phase of job $1: skerro-admin backup-phase --app <app> --level $2, then run the job again."},
    {EAdvice::eSubclientBusy, "Wait for job $1 to end, then run the job again.", EAdvice::eNone,
     "Wait for the other scan of the subclient to end, then run the job again."},
    {EAdvice::eProxyLibraryMissing, "Install it: skerro-admin proxyclient install, then run the job again."},
    {EAdvice::eClientProgramMissing, "Install it: skerro-admin proxyclient install, then run the job again."},
    {EAdvice::eClientProgramNotOwn, "Install it again: skerro-admin proxyclient install, then run the job again."},
    // A client program that ended, closed its connection or kept silent before it greeted the
    // job is not the one installed with the agent.
    {EAdvice::eClientProgramNoGreeting,
     "Install the client program again (skerro-admin proxyclient install puts the one built with the agent at $1), "
     "then run the job again."},
    {EAdvice::eSnapshotsUnknown,
     "Take the snapshot job's snapshot first: skerro-admin snapshot take --job $1 --source <folder>, then run the job again."},
    {EAdvice::eSnapshotLacksContent,
     "Take the snapshot job's snapshot of the content: skerro-admin snapshot take --job $1 --source $2, then run the job "
     "again."},
    {EAdvice::ePolicyUnknown, "Write the policy first: skerro-admin policy set --id $1, then run the job again."},
    {EAdvice::eChangeBitmapMissing,
     "Store the snapshot job's change bitmap first: skerro-blkbitmap store --job $1 --file <bitmap> (skerro-blkbitmap "
     "diff --old <earlier image> --new <snapshot> --volume <volume> --out <bitmap> makes one), then run the job again."},
    {EAdvice::eSnapCatalogNotKept,
     "Keep the snapshot catalog with the index first: skerro-admin data-mover keep --app <app> --job $1, then run the job "
     "again."},
    {EAdvice::eArchiveFilesNotRecorded,
     "Record the snapshot job's archive files first: skerro-admin archive-manager job --job $1 --data-mover <data mover> "
     "--app <app> --archive-file <id>:1:<time> --archive-file <id>:6:<time> (1 data, 6 metadata), then run the job again."},
    {EAdvice::eArchiveRecordIncomplete,
     "Record the snapshot job's archive files again, with its data mover and its metadata archive file (the record "
     "replaces the one there): skerro-admin archive-manager job --job $1 --data-mover <data mover> --app <app> "
     "--archive-file <id>:1:<time> --archive-file <id>:6:<time> (1 data, 6 metadata), then run the job again."},
    {EAdvice::eMetadataTimeTooLate,
     "Record the snapshot job's archive files again with a metadata archive file time the data mover takes: "
     "skerro-admin archive-manager job --job $1 --data-mover <data mover> --app <app> --archive-file <id>:1:<time> "
     "--archive-file <id>:6:<time> (1 data, 6 metadata), then run the job again."},
};

void ReplaceAll(std::string& text, const std::string& mark, const std::string& value)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

// The first setting-up step the error carries advice for; empty when none.
std::string SetUpStep(const CZuError& error, const std::string& subclient)
{
    for (const SSetUpStep& step : kSetUpSteps)
    {
        SAdvice advice, with;
        if (!FXErrorUtil::FindAdvice(error, step.key, &advice) ||
            (step.with != EAdvice::eNone && !FXErrorUtil::FindAdvice(error, step.with, &with)))
            continue;
        std::vector<std::string> arguments = advice.arguments;
        arguments.insert(arguments.end(), with.arguments.begin(), with.arguments.end());
        const bool bLastEmpty = !arguments.empty() && arguments.back().empty();
        std::string text = bLastEmpty && step.todoWithout ? step.todoWithout : step.todo;
        ReplaceAll(text, "<app>", subclient);
        for (size_t i = arguments.size(); i > 0; --i)
            ReplaceAll(text, "$" + std::to_string(i), CShellWord::Quote(arguments[i - 1]));
        return text;
    }
    return std::string();
}

// The advice of an item the system refused with this answer, the innermost one; null when none.
const SAdvice* ItemAnswered(const std::vector<SAdvice>& advice, int answer)
{
    for (const SAdvice& item : advice)
        if ((item.key == EAdvice::eItemRead || item.key == EAdvice::eItemWritten || item.key == EAdvice::eContentPath) &&
            item.answer == answer && !item.arguments.empty())
            return &item;
    return nullptr;
}

// The item of the innermost item advice with this answer (a folder whose entries were read loses
// the "/" it is named with); empty when none names one.
std::string PathAnswered(const std::vector<SAdvice>& advice, int answer)
{
    const SAdvice* item = ItemAnswered(advice, answer);
    if (!item)
        return std::string();
    const std::string& path = item->arguments[0];
    return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

// The folder of an item.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether `inner` is `outer` or below it.
bool IsWithin(const std::string& inner, const std::string& outer)
{
    return inner == outer || outer == "/" || inner.compare(0, outer.size() + 1, outer + "/") == 0;
}

// Whether the folder is a job-results folder of the agent home (or below one).
bool IsResults(const std::string& folder) { return IsWithin(folder, CAgentHome::JobResultsRoot()); }

// What the job, its kind or its subclient asks for that the scan refuses; empty when none.
std::string JobRefusal(const CZuError& error, const std::string& subclient, const std::string& app, const std::string& client)
{
    SAdvice advice;
    const std::string refusedKind = CHostRefusedJobKind::WhatToDo(error, subclient);
    if (!refusedKind.empty())
        return refusedKind;
    if (FXErrorUtil::FindAdvice(error, EAdvice::eContentNotOnShare))
        return "Run the scan without -amr: content on this machine needs no share mount. -amr is for content that is a "
               "share of a file server, named /<server><export path>.";
    if (FXErrorUtil::FindAdvice(error, EAdvice::eDeleteJobSettingOff))
        return "Enable it: skerro-admin setting set --section FileSystemAgent DeleteFileJob=1 (docs/jobs.md, "
               "archive-and-delete), then run the job again.";
    if (FXErrorUtil::FindAdvice(error, EAdvice::eArchivingNeedsDeleteRule, &advice))
    {
        // What the refusal names as missing, and the command that gives each.
        std::string set, commands;
        for (const std::string& missing : advice.arguments)
            if (missing == "DeleteFileJob=1")
                commands = "skerro-admin setting set --section FileSystemAgent DeleteFileJob=1";
            else
                set += " --set options." + missing;
        if (!set.empty())
            commands = "skerro-admin subclient edit --app " + subclient + set + (commands.empty() ? "" : "; " + commands);
        return "Run the scan without -stub, or make the subclient one whose archiving scan deletes, without a backup, the "
               "files that pass its rules (docs/jobs.md, archive-and-delete)" +
               (commands.empty() ? std::string(".") : ": " + commands + ".");
    }
    if (FXErrorUtil::FindAdvice(error, EAdvice::eDirectiveNotSet, &advice) && !advice.arguments.empty())
        return "Name the files of the on-demand job: skerro-admin task set --job " + advice.arguments[0] +
               " --directive <file> (a file only its owner may write), then run the job again.";
    if (FXErrorUtil::FindAdvice(error, EAdvice::eDirectiveRefused, &advice) && !advice.arguments.empty())
        return "Let only its owner write the directive file (chmod go-w " + CShellWord::Quote(advice.arguments[0]) +
               "), then run the job again.";
    const std::vector<SAdvice> all = error.GetAdvice();
    const std::string missing = PathAnswered(all, ENOENT);
    if (FXErrorUtil::FindAdvice(error, EAdvice::eAdHocPathsNotScanned, &advice) && !advice.arguments.empty() && !missing.empty())
        return "The path " + CShellWord::Quote(missing) + " that job " + advice.arguments[0] +
               " names does not exist: make it exist, or name the paths of the ad-hoc job anew (skerro-admin task set "
               "--job " + advice.arguments[0] + " --path <path>), then run the job again.";
    if ((FXErrorUtil::FindAdvice(error, EAdvice::eAdHocTaskOptions, &advice) ||
         FXErrorUtil::FindAdvice(error, EAdvice::eAdHocPathsNotScanned, &advice)) &&
        !advice.arguments.empty())
        return "Name the paths of the ad-hoc job: skerro-admin task set --job " + advice.arguments[0] +
               " --path <path> (or --directive <file>), then run the job again.";
    // A subclient whose configuration cannot be read is defined when a failure is scripted for
    // it: that failure answers in place of its configuration.
    const bool bConfigurationUnread = FXErrorUtil::FindAdvice(error, EAdvice::eSubclientConfigurationUnread);
    const std::string scripted =
        bConfigurationUnread ? CHostScriptedFailures::WhatToDo(app, CHostScriptedFailures::eSubclient) : std::string();
    if (!scripted.empty())
        return scripted;
    if (bConfigurationUnread || FXErrorUtil::FindAdvice(error, EAdvice::eSubclientNotDefined))
        return "Define the subclient first: skerro-admin subclient add --client " +
               (client.empty() ? std::string("<client>") : CShellWord::Quote(client)) + " --app " + subclient +
               " --content <folder> (skerro-admin list shows what is defined).";
    return std::string();
}

// What the system answered about an item of the job (a full or read-only file system, permission
// denied, something that is not a folder, content that is not there); empty when none.
std::string ItemRefusal(const CZuError& error, const std::string& subclient)
{
    const std::vector<SAdvice> all = error.GetAdvice();
    const CAgentHomeAdvice advice("skerro", "run the job again");
    const std::string root = CAgentHome::Root();
    const std::string notAFolder = PathAnswered(all, ENOTDIR);
    if (!notAFolder.empty() && notAFolder == root)
        return advice.NotAFolder();
    if (!notAFolder.empty() && IsWithin(notAFolder, root))
        return advice.NotAFolderAt(notAFolder);
    if (FXErrorUtil::IsAnswered(error, ENOSPC))
    {
        const std::string folder = FolderOf(PathAnswered(all, ENOSPC));
        return folder.empty()      ? "Free space where the job writes its work files (the results folder) and run the job again."
               : IsResults(folder) ? "Free space where the job writes its work files (the results folder " + folder +
                                         ") and run the job again."
               // The agent home's own folders (the job's journal, the log) lie on its file system.
               : IsWithin(folder, root) ? "Free space on the file system of " + root + " (the agent home) and run the job again."
                                        : "Free space on the file system of " + folder + " and run the job again.";
    }
    if (FXErrorUtil::IsAnswered(error, EROFS))
    {
        // No change of permissions mends a read-only mount: the file system is named.
        const std::string path = PathAnswered(all, EROFS);
        const std::string folder = FolderOf(path);
        // The agent home's own folders lie on its file system; a results folder may be mounted apart.
        return path.empty() || (IsWithin(path, root) && !IsResults(folder))
                   ? advice.ReadOnly()
                   : "The file system of " + folder + " is mounted read-only: mount it writable and run the job again.";
    }
    if (FXErrorUtil::IsAnswered(error, EACCES))
    {
        const SAdvice* item = ItemAnswered(all, EACCES);
        const std::string path = PathAnswered(all, EACCES);
        // A folder whose entries could not be read is looked into itself.
        const bool bListed = item && item->arguments[0].size() > 1 && item->arguments[0].back() == '/';
        const std::string folder = bListed ? path : FolderOf(path);
        const CAgentHomeAdvice::EUse use =
            item && item->key == EAdvice::eItemWritten ? CAgentHomeAdvice::eWrite : CAgentHomeAdvice::eRead;
        const std::string home = path.empty() ? std::string() : advice.ForItem(bListed ? path + "/" : path, use);
        const char* adjective = use == CAgentHomeAdvice::eRead ? "readable" : "writable";
        return !home.empty()       ? home
               : folder.empty()    ? std::string("Make the results folder ") + adjective + " for the agent and run the job again."
               : IsResults(folder) ? std::string("Make the results folder ") + adjective + " for the agent (" + folder +
                                         ") and run the job again."
               : bListed           ? advice.ForFolder(folder, use)
                                   : advice.ForRefused(path, use);
    }
    if (ItemAnswered(all, ENOENT) && FXErrorUtil::FindAdvice(error, EAdvice::eContentPath))
        return "Check the subclient's content (skerro-admin show subclient " + subclient +
               ") and correct it with skerro-admin subclient edit.";
    return std::string();
}
}  // namespace

std::vector<std::string> CHostFailureWords::WhatToDo(const CZuError& error, const std::string& app, const std::string& client)
{
    const std::string subclient = app.empty() ? std::string("<realmset>:<number>") : app;
    // What the agent keeps or reads in its home, which someone else could have changed.
    const std::string trust = CTrustAdvice("run the job again", "run a full backup").For(error);
    if (!trust.empty())
        return {trust};
    std::string todo = SetUpStep(error, subclient);
    if (todo.empty())
        todo = JobRefusal(error, subclient, app, client);
    if (todo.empty())
        todo = ItemRefusal(error, subclient);
    if (!todo.empty())
        return {todo};
    // A failure none of the causes above explains: one scripted for the job's subclient, its
    // client or the server answers in place of the query.
    const std::string scripted = CHostScriptedFailures::WhatToDo(app, CHostScriptedFailures::eJob);
    if (!scripted.empty())
        return {scripted};
    return {};
}
