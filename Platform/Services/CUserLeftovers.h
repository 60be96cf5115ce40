#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What one account left in a folder of the agent while it could write there: every entry of the
// folder that the account owns (files, links, FIFOs, sockets, folders with all they hold) is
// removed, as root, before a root step reads the folder again. Entries of other owners stay, and
// so does anything of another file system (a mount point). The removal goes through descriptors:
// no link is followed, every name is removed with unlinkat relative to the folder it was found
// in, and a folder is climbed out of only when ".." is the very folder it was entered from. Each
// removal is logged with its path (control bytes encoded).
class CUserLeftovers
{
public:
    // The folder is given as an open descriptor (O_PATH is enough) that the caller has checked
    // is the folder it means; shown names it in log lines. Answers how many of the account's
    // entries could not be removed.
    static size_t Remove(int folderFd, const std::string& shown, uint32_t uid);

private:
    // Removes the folder "name" of parentFd and everything below it; false when something stays.
    static bool RemoveTree(int parentFd, const std::string& name, const std::string& shown);
};
