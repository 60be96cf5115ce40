#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A chain of nested folders below an existing folder, made one level at a time relative to an
// open descriptor (mkdirat, openat), so that it may be deeper and its paths longer than any one
// system call takes. The destructor removes it the same way, from the deepest level up (a tool
// that walks by path may not get through such a chain).
class CFolderChain
{
public:
    explicit CFolderChain(const std::string& parent);
    ~CFolderChain();
    CFolderChain(const CFolderChain&) = delete;
    CFolderChain& operator=(const CFolderChain&) = delete;

    // Adds `count` levels named `name` below the deepest one; false when one could not be made.
    bool Add(const std::string& name, size_t count = 1);
    // Writes a file into the deepest level (more levels may follow).
    bool AddFile(const std::string& name, const std::string& text);
    size_t Depth() const { return m_depth; }
    // The length in bytes of the path of a level (0: the parent folder).
    size_t PathLength(size_t level) const;
    // The path of a level (0: the parent folder).
    std::string Path(size_t level) const;
    // The path of a file the deepest level holds.
    std::string FilePath(const std::string& name) const { return Path(m_depth) + "/" + name; }

private:
    std::string m_parent;
    std::vector<std::pair<std::string, size_t>> m_runs;  // names and how many levels each
    std::vector<std::pair<size_t, std::string>> m_files; // level and name
    size_t m_depth = 0;
    int m_fd = -1;                                       // the deepest level
};
