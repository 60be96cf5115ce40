#pragma once
#include <cstdint>
#include <string>

// A fresh folder for one archiving test's tree under the one root of all archiving trees
// (<build>/archive-trees, or SKERRO_ARCHIVE_TREE_ROOT when set): outside /tmp and the other system
// folders and outside the agent's folders, which the archiving rules never select. Removed with
// the object (links inside removed, never followed). Path() is empty when it could not be made.
class CArchiveTestTree
{
public:
    explicit CArchiveTestTree(const std::string& prefix);
    ~CArchiveTestTree();
    CArchiveTestTree(const CArchiveTestTree&) = delete;
    CArchiveTestTree& operator=(const CArchiveTestTree&) = delete;

    const std::string& Path() const { return m_path; }
    // <tree>/<name>, with its parent folders made.
    std::string At(const std::string& name) const;
    // A file of that many bytes of real (non-sparse) data with these access and modification
    // times (Unix seconds); its path.
    std::string MakeFile(const std::string& name, size_t size, int64_t atime, int64_t mtime) const;

    static std::string Root();

private:
    std::string m_path;
};
