#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/CZuError.h"
#include "Scan/Brindle/SFileKey.h"

// The identities (device and inode) of every folder in the trees of the agent's own folders, as
// a walk found them. The root of a tree is opened as it is named (a linked ancestor is followed:
// the folder the agent uses is the one recorded); every folder below it is opened from its parent
// without following a link, and mount points are crossed (a file system mounted inside the home
// holds agent data as well). A folder met twice (a bind mount inside the home, or trees that
// overlap) is recorded and walked once. Links inside a tree are not walked through, but a folder
// a link leads to is recorded too (an agent folder moved elsewhere, into the content say, and
// linked back into the home): whatever lies below it is reached through it.
//
// Whoever reaches a file from "/" one folder at a time and checks each folder here meets a
// recorded folder on the way whenever the file lies in such a tree, however the path reaches it
// (a bind mount of any folder of the home inside the content, a linked ancestor): a folder made
// after the walk is reached through the recorded folder it was made in.
//
// Cost: one open, one fstat and one listing per folder (about five system calls); files are told
// apart by the listing's type and not examined. About 100 bytes are kept per folder (its name,
// its parent and its place in the index); its path is made only when a lookup finds it.
//
// Threads: trees are added before lookups; lookups (PathOf, Count) are safe from any thread.
class CAgentFolderIdentities
{
public:
    // Folders deeper than this below a root are not walked: such a tree is an error.
    static constexpr size_t kMaxDepth = 128;

    // Walks the tree below strRoot and records every folder of it. A root that does not exist
    // or is no folder adds nothing. A folder that cannot be opened or listed (except one that is
    // gone or was replaced meanwhile), or a tree deeper than kMaxDepth, is an error naming the
    // folder: its folders would be unknown.
    CZuError AddTree(const std::string& strRoot);
    // The path (as walked) of the recorded folder with this identity, or null.
    const std::string* PathOf(dev_t dev, ino_t ino) const;
    size_t Count() const { return m_entries.size(); }

private:
    using SKey = SFileKey;
    using SKeyHash = SFileKey::SHash;
    struct SEntry
    {
        uint32_t uParent;  // kNoParent for a root
        std::string strName;  // a root's whole path
    };
    static constexpr uint32_t kNoParent = 0xFFFFFFFFu;

    // Records the folder of this status, below entry uParent; false when it was recorded already.
    bool Record(const struct stat& status, uint32_t uParent, const std::string& strName);
    // Records the folders the links of the folder open at nFolder (entry uIndex) lead to, unless
    // they are recorded already; they are not walked.
    void RecordLinkTargets(int nFolder, uint32_t uIndex, const std::vector<std::string>& links);
    // The names of the entries of the open folder (entry uIndex) that are folders, and those that
    // are links.
    CZuError ListFolders(int nFolder, uint32_t uIndex, std::vector<std::string>& names,
                         std::vector<std::string>& links);
    std::string PathOfEntry(uint32_t uIndex) const;

    static constexpr size_t kListingBytes = 64 * 1024;

    std::vector<SEntry> m_entries;
    // The folders walked, and the folders links lead to (not walked).
    std::unordered_map<SKey, uint32_t, SKeyHash> m_index;
    std::unordered_map<SKey, uint32_t, SKeyHash> m_targets;
    mutable std::mutex m_pathLock;
    mutable std::map<uint32_t, std::string> m_paths;
    // The buffer the walk lists folders into.
    std::vector<char> m_listing;
};
