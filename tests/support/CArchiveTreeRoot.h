#pragma once
#include <string>
#include <vector>

// The one folder below which the archiving tests make their trees. The archiving rules never
// select a file that a built-in stub filter covers ("/tmp/**", "/var/**", "/usr/**", ...) or that
// lies in the agent's home, so a tree there would let every "kept" case pass for the wrong
// reason and every "selected" case fail. The root is chosen once per process from the product's
// own list of built-in stub filters, in this order:
//
//   - SKERRO_ARCHIVE_TREE_ROOT from the environment, when set: that folder or none at all;
//   - <build>/archive-trees (the compile definition SKERRO_ARCHIVE_TREE_ROOT);
//   - $HOME/.cache/skerro-archive-trees;
//   - as root: a private folder (mode 0700, made as mkdtemp makes it) in /srv or /mnt, removed
//     when the process ends.
//
// A folder the process makes itself gets mode 0700; a folder found there must be a real folder
// (no link) of this user that no one else may write to. When no candidate qualifies there is no
// root, and Problem() says for each candidate why it was refused.
//
// Tests that run part of a case as another account (an agent without privileges) ask for the
// root other accounts can reach: the same order, but the root gets mode 0711 and every folder on
// the way to it must let other accounts pass (a build below /root does not; the private folder
// in /srv or /mnt then serves, as root).
class CArchiveTreeRoot
{
public:
    struct Candidate
    {
        std::string folder;
        // False: `folder` is the root (made when missing). True: the root is a new private folder
        // made inside `folder`, removed at the end of the process.
        bool bPrivate;
        // What named the folder, for the reader of a refusal ("the build folder", "HOME", ...).
        std::string origin;
    };

    // The built-in stub filter that keeps files below `folder` (or below the folder it resolves
    // to through links) from being archived; empty when none does.
    static std::string CoveringStubFilter(const std::string& folder);
    // The candidates of this process, in order (see above).
    static std::vector<Candidate> Candidates();
    // The first candidate that qualifies, made ready to hold trees; empty when none does, and
    // then `problem` says why each was refused. `pbPrivate` (when given) tells whether the root is a
    // private folder made here, which is then the caller's to remove.
    static std::string Choose(const std::vector<Candidate>& candidates, std::string& problem, bool* pbPrivate = nullptr,
                              bool bForOtherAccounts = false);

    // The root of this process (the one other accounts can reach when asked), chosen on first
    // use; empty when none qualifies.
    static const std::string& Get(bool bForOtherAccounts = false);
    // Why there is no root (empty when there is one).
    static const std::string& Problem(bool bForOtherAccounts = false);
};
