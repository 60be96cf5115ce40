#pragma once
#include <functional>
#include <string>
#include <vector>

// Runs a function in a forked child and hands back the text it produced. The child is killed by
// its own alarm after a few seconds (a reader that hangs shows as "hung"); with dropPrivileges a
// child running as root first becomes the user "nobody", so that permission checks apply.
struct ChildResult
{
    bool finished = false; // the child exited by itself (not killed by the watchdog or a signal)
    int signal = 0;        // the signal that ended it, when not finished
    std::string text;      // what the function answered
};
ChildResult RunInChild(const std::function<std::string()>& work, bool dropPrivileges = false);

// True when this process can become "nobody" (it runs as root).
bool CanDropPrivileges();

// Every entry under a folder (links not followed) as "path type size mode", sorted: two equal
// snapshots mean nothing was written, made or removed.
std::vector<std::string> SnapshotTree(const std::string& folder);

// Creates the folder and its parents, 0755 (so that "nobody" can pass through).
void MakeFolders(const std::string& path);
