/*
 * Builds and removes a deep folder chain through one descriptor, which moves down a level with
 * each folder made and back up through ".." on removal. Levels are stored as runs of equal names,
 * so thousands of like-named levels take one entry. The destructor, PathLength and Path work from
 * these runs; files are noted with the level that holds them.
 */
#include "support/CFolderChain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}

CFolderChain::CFolderChain(const std::string& parent) : m_parent(parent)
{
    m_fd = ::open(parent.c_str(), kFolderFlags);
}

CFolderChain::~CFolderChain()
{
    // Walks up from the deepest level, emptying each folder before its parent removes it. With
    // runs a×2 and b×1, level 3 removes b and levels 2 and 1 each remove an a; level 0 is the
    // parent folder, which stays.
    size_t run = m_runs.size();  // the run of the level removed next is m_runs[run]
    size_t left = 0;
    for (size_t level = m_depth; m_fd >= 0; --level)
    {
        for (const auto& file : m_files)
            if (file.first == level)
                ::unlinkat(m_fd, file.second.c_str(), 0);
        if (level == 0)
            break;
        if (left == 0)
            left = m_runs[--run].second;
        --left;
        // The parent is opened first because a folder is removed by name from its parent.
        const int parentFd = ::openat(m_fd, "..", kFolderFlags);
        ::close(m_fd);
        m_fd = parentFd;
        if (m_fd >= 0 && ::unlinkat(m_fd, m_runs[run].first.c_str(), AT_REMOVEDIR) != 0)
            break;  // what is left goes with the test's temporary folder
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFolderChain::Add(const std::string& name, size_t count)
{
    if (m_fd < 0)
        return false;
    for (size_t i = 0; i < count; ++i)
    {
        if (::mkdirat(m_fd, name.c_str(), 0755) != 0)
            return false;
        const int next = ::openat(m_fd, name.c_str(), kFolderFlags);
        if (next < 0)
            return false;
        ::close(m_fd);
        m_fd = next;
        if (m_runs.empty() || m_runs.back().first != name)
            m_runs.emplace_back(name, 0);
        ++m_runs.back().second;
        ++m_depth;
    }
    return true;
}

bool CFolderChain::AddFile(const std::string& name, const std::string& text)
{
    if (m_fd < 0)
        return false;
    const int fd = ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Noted before the write, so that a partly written file is removed too and does not keep its
    // folder from going.
    m_files.emplace_back(m_depth, name);
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

size_t CFolderChain::PathLength(size_t level) const
{
    size_t length = m_parent.size();
    for (const auto& run : m_runs)
    {
        // Each run takes its share of the level: with parent "/t" and runs a×2 and b×1, level 3
        // gives 2 + 2*2 + 1*2 = 8, the length of "/t/a/a/b". A level beyond the depth counts as
        // the deepest.
        const size_t levels = level < run.second ? level : run.second;
        length += levels * (run.first.size() + 1);
        level -= levels;
    }
    return length;
}

std::string CFolderChain::Path(size_t level) const
{
    std::string path = m_parent;
    for (const auto& run : m_runs)
        for (size_t i = 0; i < run.second && level > 0; ++i, --level)
            path += "/" + run.first;
    return path;
}
