/*
 * Walks a path with a queue of components still to visit and a resolved prefix that holds no
 * links. Ordinary components extend the prefix, while a link puts its target's components at the
 * front of the queue. The outputs are written only after the whole walk succeeds.
 */
#include "Platform/Content/UnixSymbolicLink.h"

#include <sys/stat.h>

#include <deque>

#include "Base/FXPath.h"

namespace
{
const int kMaxLinks = 40;

// Splits a path into its components ("." and empty ones dropped) onto the front of the queue.
void PushComponents(const std::string& path, std::deque<std::string>& pending)
{
    std::deque<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size())
    {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(pos, next - pos);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        pos = next + 1;
    }
    // Inserted at the front because a link's target must be walked before what followed the link:
    // with "b" pending, target "x/y" gives x, y, b.
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

void DropLastComponent(std::string& resolved)
{
    size_t slash = resolved.rfind('/');
    // "/usr/lib" is cut to "/usr", and "/usr" to "/"; the root stays the root, so ".." cannot
    // climb above it.
    resolved.erase(slash == 0 ? 1 : slash);
}
} // namespace

bool UnixSymbolicLink::getPhysicalPath(const std::string& path, std::string& physicalPath,
                                       std::vector<std::string>& links, bool, bool)
{
    if (path.empty() || path[0] != '/')
        return false;
    std::deque<std::string> pending;
    PushComponents(path, pending);
    std::string resolved = "/";
    std::vector<std::string> met;
    int followed = 0;
    while (!pending.empty())
    {
        std::string part = pending.front();
        pending.pop_front();
        if (part == "..")
        {
            // The prefix is already free of links, so this steps to the physical parent, as the
            // kernel does, and not to the parent of the link's name.
            DropLastComponent(resolved);
            continue;
        }
        std::string candidate = resolved == "/" ? "/" + part : resolved + "/" + part;
        struct stat st;
        // lstat describes the link itself; stat would follow it and the link would go unnoticed.
        if (lstat(candidate.c_str(), &st) != 0)
            return false;
        if (!S_ISLNK(st.st_mode))
        {
            resolved = candidate;
            continue;
        }
        // The fortieth link is still followed and the next one fails, which ends a cycle such as a
        // link to itself.
        if (++followed > kMaxLinks)
            return false;
        met.push_back(candidate);
        std::string target;
        if (FXPath::ReadLink(candidate, target).IsError() || target.empty())
            return false;
        // An absolute target restarts from the root; a relative one continues from the folder that
        // holds the link.
        if (target[0] == '/')
            resolved = "/";
        PushComponents(target, pending);
    }
    physicalPath = resolved;
    links.insert(links.end(), met.begin(), met.end());
    return true;
}
