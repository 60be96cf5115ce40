#include "support/CArchiveTestTree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

CArchiveTestTree::CArchiveTestTree(const std::string& prefix)
{
    std::error_code ignored;
    std::filesystem::create_directories(Root(), ignored);
    std::string pattern = Root() + "/" + prefix + "_XXXXXX";
    const char* made = mkdtemp(&pattern[0]);
    m_path = made ? made : "";
}

CArchiveTestTree::~CArchiveTestTree()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

std::string CArchiveTestTree::Root()
{
    const char* root = getenv("SKERRO_ARCHIVE_TREE_ROOT");
    return root && *root ? root : SKERRO_ARCHIVE_TREE_ROOT;
}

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
        for (size_t i = 0; i < size; ++i)
            data[i] = char('a' + (i * 7 + size) % 26);
        out << data;
    }
    struct timespec times[2] = {{time_t(atime), 0}, {time_t(mtime), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return path;
}
