#pragma once
#include <functional>
#include <string>

// A program run in a child process with a mount namespace of its own: the mounts the case sets up
// (a full tmpfs, a read-only bind) are seen by nobody else and go with the child.
struct SMountedRun
{
    bool skipped = false;  // no mount namespace can be had here
    std::string why;       // the reason of a skip or of a failed setup
    int code = -1;
    std::string out;
    std::string err;
};

// Runs `run` (it answers the exit code and fills out and err) in such a child after `mount` set
// up its mounts (it answers an empty text, or why it failed). When `copy` is given, the regular
// files of `folder` are copied there before the child ends (a mounted folder and what is in it
// go with the child). The child is killed after `seconds`.
SMountedRun RunWithMounts(const std::function<std::string()>& mount,
                          const std::function<int(std::string& out, std::string& err)>& run,
                          const std::string& folder = std::string(), const std::string& copy = std::string(),
                          unsigned seconds = 120);

// Binds `from` over `to`, read-only when asked; an empty text, or why it failed.
std::string BindMount(const std::string& from, const std::string& to, bool bReadOnly);
