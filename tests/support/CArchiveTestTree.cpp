/*
 * Makes a uniquely named folder for one test below the shared root, fills it with files of chosen
 * size and times, and removes it at the end. `m_path` is set only once the folder exists, so an
 * empty one tells the destructor that there is nothing to remove.
 */
#include "support/CArchiveTestTree.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Base/CAgentHome.h"
#include "support/CArchiveTreeRoot.h"

CArchiveTestTree::CArchiveTestTree(const std::string& prefix, EReach eReach)
{
    const std::string root = Root(eReach);
    if (root.empty())
    {
        ADD_FAILURE() << CArchiveTreeRoot::Problem(eReach == eOtherAccounts);
        return;
    }
    // The agent home of the test may have moved since the root was chosen.
    const std::string home = CAgentHome::Root();
    // The added "/" keeps the match to whole names: with home "/h/agent", root "/h/agent/t" is
    // refused but "/h/agent2" is not.
    if (root == home || root.compare(0, home.size() + 1, home + "/") == 0)
    {
        ADD_FAILURE() << "the archiving test trees' root " << root << " lies in the agent home " << home
                      << ", whose files the archiving rules never select";
        return;
    }
    // mkdtemp replaces the six X in place, so `pattern` then holds the real path.
    std::string pattern = root + "/" + prefix + "_XXXXXX";
    if (!mkdtemp(&pattern[0]))
    {
        ADD_FAILURE() << "cannot make an archiving test tree in " << root << ": " << strerror(errno);
        return;
    }
    m_path = pattern;
}

CArchiveTestTree::~CArchiveTestTree()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::string CArchiveTestTree::Root(EReach eReach) { return CArchiveTreeRoot::Get(eReach == eOtherAccounts); }

std::string CArchiveTestTree::At(const std::string& name) const
{
    const std::string path = m_path + "/" + name;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return path;
}

std::string CArchiveTestTree::MakeFile(const std::string& name, size_t size, int64_t atime, int64_t mtime) const
{
    const std::string path = At(name);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string data(size, '\0');
        // Varies the letters with position and size: for size 5 the data begins "fmt".
        for (size_t i = 0; i < size; ++i)
            data[i] = char('a' + (i * 7 + size) % 26);
        out << data;
        // Closed before the check, so that a failed flush is noticed, and before the times are
        // set, so that no later write changes them.
        out.close();
        if (!out)
            ADD_FAILURE() << "cannot write the test file " << path;
    }
    struct timespec times[2] = {{time_t(atime), 0}, {time_t(mtime), 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        ADD_FAILURE() << "cannot set the times of the test file " << path << ": " << strerror(errno);
    return path;
}

std::string CArchiveTestTree::MakeControlFile(const std::string& name, size_t size) const
{
    return MakeFile(name, size, kOldTime, kOldTime);
}
