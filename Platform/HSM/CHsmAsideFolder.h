#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"

// A private folder of a removal in the folder of the file it removes: made under an aside name
// (".skerro-removing.<16 random hex digits>", mkdirat 0700), opened without following a link and
// checked to be a folder of this process's account that no other account may enter, on the
// file's file system. The file is moved into it under that same name; every later act on the file
// is made through the private folder's descriptor, where no other account can put a file or take
// one out. The archive delete job (CArchiveLeasedRemoval) and a recall (CHsmRecallFile, for what
// its exchange took out of the stub's name, in a private folder named after the stub that the next
// recall finds; RemoveChecked for a stopped recall's temporary file and for the stub a recall
// stopped beside its recalled file, CHsmExchangedRecall) remove files this way.
class CHsmAsideFolder
{
public:
    // A new aside name.
    static std::string NewName();
    // Whether a name is one NewName makes.
    static bool IsName(const std::string& strName);
    // Makes the private folder strAside in nFolder on the file system dev and opens it as aside;
    // on an error nothing of it is left.
    static CZuError Make(int nFolder, const std::string& strAside, dev_t dev, auto_handle& aside);
    // Opens the private folder named strAside in the folder: valid when that name is a folder of
    // this process's account that no other account may enter or write to; not valid when the
    // name is no folder. An error: a folder of someone else has the name.
    static CZuError Open(int nFolder, const std::string& strAside, auto_handle& aside);
    // Whether the status is of a private folder: a folder of this process's account that no other
    // account may enter or write to.
    static bool IsPrivate(const struct stat& status);
    // Removes the private folder (open as nAside) from the folder once it is empty, if the name
    // strAside still leads to it; what is left is logged.
    static void Remove(int nFolder, const std::string& strAside, int nAside);
    // Renames without replacing: renameat2 RENAME_NOREPLACE, or where the file system cannot
    // (EINVAL) a link, which never replaces either, and the unlink of the old name. errno of the
    // failure, 0 on success.
    static int RenameNoReplace(int nFrom, const std::string& strFrom, int nTo, const std::string& strTo, const std::string& strPath);
    // Gives the file at the aside name in nAsideFolder the name strName in nFolder, never over
    // another file: an error (EEXIST when that name is taken) leaves it at the aside name.
    static CZuError PutBack(int nAsideFolder, const std::string& strAside, int nFolder, const std::string& strName,
                            const std::string& strPath);
    // What is at the aside name in the private folder nAside, whose own name cannot be given back,
    // goes back into its folder nFolder under a new aside name, never over another file. The
    // answer is an error either way: where it stays (EEXIST when it is in its folder).
    static CZuError LeaveInFolder(int nAside, const std::string& strAside, int nFolder, const std::string& strPath);
    // Removes the file named strName in nFolder only when it is the file checked (its device,
    // inode, size and modification time those of checked; the caller holds it open, so no other
    // file can take its inode number meanwhile): it is moved into a new private folder, looked at
    // there and unlinked there. Anything else that was moved gets strName back (or, when that name
    // was taken meanwhile, an aside name of its own in nFolder) and is an error (ESTALE); the
    // private folder is removed. No file of that name is no error.
    static CZuError RemoveChecked(int nFolder, const std::string& strName, const struct stat& checked, const std::string& strPath);
};
