#pragma once
#include <functional>
#include <string>

// Runs a function in a forked child and hands back the text it produced. The child is killed by
// its own alarm after `seconds` (a child that hangs shows as not finished); with
// dropPrivileges a child running as root first becomes the user "nobody", so that permission
// checks apply.
struct ChildResult
{
    bool finished = false; // the child exited by itself (not killed by the watchdog or a signal)
    int signal = 0;        // the signal that ended it, when not finished
    std::string text;      // what the function answered
};
ChildResult RunInChild(const std::function<std::string()>& work, bool dropPrivileges = false, unsigned seconds = 10);

// True when this process can become "nobody" (it runs as root).
bool CanDropPrivileges();
