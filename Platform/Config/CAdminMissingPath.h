#pragma once
#include <iosfwd>
#include <string>

// One rule for a path a skerro-admin command is given that names nothing on this host. A command
// that reads the path now fails (exit 1) saying it does not exist (Refusal); a command that only
// records a path a job reads later keeps it and warns on standard error (Warn): a file system may
// be mounted there before the job runs. A path that must name a folder and names something else
// is refused alike by every command (NotAFolder, exit 1): the line was right, the host says no.
class CAdminMissingPath
{
public:
    // Why `path` (what the message calls `what`: "content path", "--root") cannot be looked up
    // on this host ("<what> [<path>] does not exist on this host", "<what> [<path>] is not a folder"
    // for a file named with a trailing "/", or the system's answer); empty when it is there.
    static std::string Problem(const std::string& what, const std::string& path);
    // Writes "skerro-admin: warning: <Problem>; <kept>" when the path is not there; `kept` says
    // who keeps the path and what a job does until it is there. False when nothing was written.
    static bool Warn(std::ostream& err, const std::string& what, const std::string& path, const std::string& kept);
    // The same warning for a path the command itself found missing while reading it (no second
    // look-up): "skerro-admin: warning: <what> [<path>] does not exist on this host; <kept>".
    static void WarnMissing(std::ostream& err, const std::string& what, const std::string& path, const std::string& kept);
    // The form of each of these warnings, for another thing a command keeps though a job will not
    // read it as a person may expect: "skerro-admin: warning: <problem>; <kept>".
    static void WarnThat(std::ostream& err, const std::string& problem, const std::string& kept);
    // "<what> [<path>] is not a folder" when path names something that is not a folder (a link is
    // followed; a file named with a trailing "/" too); empty when it is a folder or is not there.
    static std::string NotAFolder(const std::string& what, const std::string& path);
    // "<what> [<path>] is a folder, not a file" when path names a folder (a link is followed);
    // empty otherwise.
    static std::string AFolder(const std::string& what, const std::string& path);
    // The one rule for a folder path given with "/" at its end: the path without it (without every
    // "/" at its end; "/" itself stays "/") when it names a folder or nothing on this host, or
    // whenever onThisHost is false (a path of a guest, an array or a client). A path that names
    // something that is not a folder is answered as given, for the command's "is not a folder".
    static std::string FolderPath(const std::string& path, bool onThisHost = true);
    // The one rule for a file path given with "/" at its end, next to that for a folder: a path
    // that names a file (a link is followed) once the "/" is dropped is a mistake on the command
    // line, "<what> [<path>] names a file; write it without the trailing /". Empty for any other
    // path: one that names a folder or nothing is left to the command's own look-up. A file the
    // command writes (toWrite) need not be there yet: with "/" at its end it is a mistake unless it
    // names a folder, said for a file not there as "<what> [<path>] ends in "/", which names a
    // folder: a file name cannot end in "/"; write it without the trailing /".
    static std::string FileWithSlash(const std::string& what, const std::string& path, bool toWrite = false);
};
