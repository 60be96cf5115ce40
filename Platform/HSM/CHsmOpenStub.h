#pragma once
#include <sys/stat.h>

#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"

// A file the stand-in stubs or recalls, open under its exclusive lock: the folder that holds it
// (open, so that the recall's temporary file is made and renamed in that very folder), its name
// there, and the file itself, opened from the folder without following a link and without
// waiting, as a regular file. The folder is reached from "/" without following a link on the way
// (CNoLinkPath): a user who swaps a folder of the path for a link cannot lead root to a file of
// the same name elsewhere.
//
// The lock (flock, taken without waiting) keeps a second stubbing or recall run of the file out:
// it is refused with Win32 32, never queued, so a user's own lock of the file cannot hold a run
// up.
class CHsmOpenStub
{
public:
    // The folder of the file at path (a relative path is taken from the current folder; "." and
    // ".." by their place in the text), reached from "/" without following a link on the way and
    // opened for reading; name receives the file's name there. A folder on the way that is not
    // there is the file that does not exist (Missing).
    static CZuError OpenFolderOf(const std::string& path, auto_handle& folder, std::string& name);

    // The refusal of an item of this status that is no regular file (Win32 1630): "[<path>] is a
    // folder, not a file", "[<path>] is a symbolic link", or "[<path>] is not a regular file" (a
    // device, a FIFO, a socket).
    static CZuError NotARegularFile(const std::string& path, const struct stat& status);
    // A file that is not there, as every command says it (Win32 2): "[<path>] does not exist".
    static CZuError Missing(const std::string& path);

    // What a user who may not do something to a file owned by `owner` is told: run the command as
    // the file's owner or as root (root alone when root owns it), a sentence with its full stop.
    static std::string AsOwnerOrRoot(uid_t owner);
    // What the owner of a file whose mode keeps the owner from reading it or (bWrite) writing it
    // is told: make it readable or writable for its owner (chmod), a sentence with its full stop.
    static std::string AsOwnerMakeIt(const std::string& path, bool bWrite);
    // A line of a failure that ends with one of those sentences (". Run the command as ..." or
    // ". Make the file ..."): true, with `said` the line before it and `advice` the sentence;
    // false for any other line.
    static bool SplitWhoCan(const std::string& line, std::string& said, std::string& advice);

    // The refusal of an open of `name` in `folder` that failed with errnum, for reading or (bWrite)
    // for writing: a file the user may not open so is said to be one it "cannot be read" or
    // "cannot be written" by the user, with who can (another owner's) or what its owner can do (the
    // user's own); a name that is not there is Missing, a symbolic link (refused as the open does
    // not follow it) NotARegularFile; anything else as the system says it.
    static CZuError OpenRefused(int folder, const std::string& name, const std::string& path, int errnum, bool bWrite);

    // Opens and locks the file at path, read-only or (bWrite) for reading and writing.
    CZuError Open(const std::string& path, bool bWrite);
    // Takes the file's status again.
    CZuError Refresh();
    // Whether the folder's entry of the name is still this file (device and inode).
    bool StillNamed() const;

    const std::string& Path() const { return m_path; }
    const std::string& Name() const { return m_name; }
    int Folder() const { return m_folder.get(); }
    int File() const { return m_file.get(); }
    const struct stat& Status() const { return m_status; }

private:
    std::string m_path;
    std::string m_name;
    auto_handle m_folder;
    auto_handle m_file;
    struct stat m_status = {};
};
