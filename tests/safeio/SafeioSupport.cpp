#include "SafeioSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

std::vector<std::string> SnapshotTree(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error))
    {
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        entries.push_back(it->path().string() + " " + std::to_string(st.st_mode & S_IFMT) + " " +
                          (S_ISREG(st.st_mode) ? std::to_string(st.st_size) : std::string("-")) + " " +
                          std::to_string(st.st_mode & 07777));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void MakeFolders(const std::string& path)
{
    std::string current;
    size_t pos = 0;
    while (pos != std::string::npos)
    {
        pos = path.find('/', pos + 1);
        current = path.substr(0, pos);
        if (!current.empty())
            mkdir(current.c_str(), 0755);
    }
}
