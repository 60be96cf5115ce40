#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CChainChanges.h"
#include "CChainTreeState.h"

// What one scan phase reported about the tree: its item paths with how often each appears, and
// its markers ("??d", "??D", "?f?" + path), as AcceptanceHome reads its collect files.
struct SChainJobOutput
{
    std::map<std::string, int> collected;
    std::vector<std::string> markers;
};

// Where a job that follows links reads beyond its content (CChainLinkReach): the tree the model
// is given is then what the job reaches, and these say what else may stand in its backup.
struct SChainScope
{
    std::string outside;            // what links lead to lies below it ("": the job follows no links)
    std::set<std::string> above;    // folders above the links' targets: the backup may keep them
    std::set<std::string> unread;   // what the job cannot read: the backup keeps what it held there
    // Where the job could not read something that may hide what lies behind it, the roots it
    // walked (the content, the links' targets): the backup keeps what it held outside them.
    std::set<std::string> walked;
    // Whether the backup may keep what it held at the path (the job did not see it).
    bool Keeps(const std::string& path) const;
};

// One thing a job got wrong, with the changes since the last scan that touched its path.
struct SChainMiss
{
    std::string check;  // "not collected", "deletion not named", "restored wrong", ...
    std::string path;
    // How the item came there, then the kinds of the changes that touched the path:
    // "folders swapped [chmod swap-folders]", "other [append]".
    std::string cause;
    // A change not collected whose item came, with its old times, to a path the last scan held:
    // with a folder swapped, rotated or moved onto such a path, or moved over the path itself.
    bool bMovedOntoKnownPath = false;
    std::string detail;
};

// The model of an incremental chain: the tree at the last scan, and the tree a restore of the
// chain gives. Each job is checked against the tree at its scan and the changes since the scan
// before it (the rules are stated at the top of ChainModelTest.cpp).
class CChainModel
{
public:
    explicit CChainModel(std::string root) : m_root(std::move(root)) {}

    // What the next job reaches beyond its content (before Full or Incremental).
    void SetScope(const SChainScope& scope) { m_scope = scope; }

    // The full: every item of the tree collected.
    std::vector<SChainMiss> Full(const CChainTreeState::Items& tree, const SChainJobOutput& job);
    // An incremental with the reference time it was given (Unix seconds).
    std::vector<SChainMiss> Incremental(const CChainTreeState::Items& tree, const SChainJobOutput& job,
                                        const std::vector<SChainChange>& changes, int64_t reference);
    // Every job replayed from the full on (each job's deletions, then what it collected, as it was
    // at its scan), against `tree` (and the last scope): the paths where the restore differs.
    std::vector<std::string> ReplayDifferences(const CChainTreeState::Items& tree) const;

private:
    struct SJob
    {
        std::vector<std::string> deleted;  // "??d"/"??D" paths: each removes its subtree
        CChainTreeState::Items collected;  // what the job collected, as it was at the scan
    };

    // The job's paths at or below the root: deletions and collected items (ancestor lines
    // included), with the items read from the tree at the scan.
    SJob Record(const CChainTreeState::Items& tree, const SChainJobOutput& job, std::vector<SChainMiss>& misses) const;
    static void Apply(const SJob& job, CChainTreeState::Items& restored);
    // What touched `path` among `changes`, and whether an item came onto a path the last scan
    // held with its times.
    void Classify(const std::string& path, const CChainTreeState::Items& tree, const std::vector<SChainChange>& changes,
                  SChainMiss& miss) const;
    // Whether a folder at or above `path` (below the root) is new since the last scan or
    // another folder than the one it held.
    bool UnderNewFolder(const std::string& path, const CChainTreeState::Items& tree) const;
    // Whether the path is the job's: at or below the root, or below the scope's outside.
    bool InScope(const std::string& path) const;
    // Where a restore that gives `restored` differs from `tree`, but for what the scope lets the
    // backup keep (folders above the links' targets, what the job could not read).
    std::vector<std::string> Differences(const CChainTreeState::Items& restored, const CChainTreeState::Items& tree) const;

    std::string m_root;
    SChainScope m_scope;
    std::set<std::string> m_unreadBefore;  // what the last job could not read
    CChainTreeState::Items m_previous;  // the tree at the last scan
    CChainTreeState::Items m_restored;  // what a restore of the chain gives
    std::vector<SJob> m_jobs;
};
