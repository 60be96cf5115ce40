#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A fresh folder for one archiving test's tree under the one root of all archiving trees
// (CArchiveTreeRoot: a folder that the archiving rules reach, wherever the checkout and the
// build lie). Removed with the object (links inside removed, never followed). When no tree can be
// made the test fails with the reason, and Path() is empty.
class CArchiveTestTree
{
public:
    // 2000-01-01: a time older than any age rule of the tests.
    static constexpr int64_t kOldTime = 946684800;
    // A size that every size rule of the tests lets through (above 64 KiB, below 100000 bytes).
    static constexpr size_t kControlFileSize = 70000;

    // Who must reach the tree: this process only, or other accounts too (a case that runs part of
    // its work as another account; the tree then lies below the root those can pass through).
    enum EReach
    {
        eThisAccount,
        eOtherAccounts
    };

    explicit CArchiveTestTree(const std::string& prefix, EReach eReach = eThisAccount);
    ~CArchiveTestTree();
    CArchiveTestTree(const CArchiveTestTree&) = delete;
    CArchiveTestTree& operator=(const CArchiveTestTree&) = delete;

    const std::string& Path() const { return m_path; }
    // <tree>/<name>, with its parent folders made.
    std::string At(const std::string& name) const;
    // A file of that many bytes of real (non-sparse) data with these access and modification
    // times (Unix seconds); its path. A file that cannot be made so fails the test.
    std::string MakeFile(const std::string& name, size_t size, int64_t atime, int64_t mtime) const;
    // A control file: one that the archiving rules of a test must select, so that a case in which
    // files stay shows that they stay for its own reason and not because nothing in the tree could
    // be selected. Old (accessed and modified at kOldTime), of real data, kControlFileSize bytes
    // unless told otherwise; `name` carries the extension the rules ask for ("control.dat").
    std::string MakeControlFile(const std::string& name, size_t size = kControlFileSize) const;

    // The root of every tree; empty when there is none (CArchiveTreeRoot::Problem says why).
    static std::string Root(EReach eReach = eThisAccount);

private:
    std::string m_path;
};
