#pragma once
#include <map>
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

    // The full: every item of the tree collected.
    std::vector<SChainMiss> Full(const CChainTreeState::Items& tree, const SChainJobOutput& job);
    // An incremental with the reference time it was given (Unix seconds).
    std::vector<SChainMiss> Incremental(const CChainTreeState::Items& tree, const SChainJobOutput& job,
                                        const std::vector<SChainChange>& changes, int64_t reference);
    // Every job replayed from the full on (each job's deletions, then what it collected, as it was
    // at its scan), against `tree`: the paths where the restore differs.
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

    std::string m_root;
    CChainTreeState::Items m_previous;  // the tree at the last scan
    std::vector<SJob> m_jobs;
};
