#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The folders an ancestor writer has recorded, as a tree of names: a folder is its parent's
// node and its own name, so a path's shared beginning is stored once. A million-file tree has
// about 160,000 folders; each costs about 30 bytes here instead of a whole path in a hash map.
//
// Paths are absolute ("/" is the root); empty components ("//") are skipped. Not safe for
// concurrent use: the owner locks.
class CFolderTree
{
public:
    static constexpr uint32_t kRoot = 0;

    CFolderTree();

    // Records the folder and every folder above it; bCollected marks the folder itself as
    // collected (a mark is never taken back). Answers the folder's node.
    uint32_t Record(std::string_view path, bool bCollected);
    // The same for a folder whose parent's node Record answered (UINT32_MAX, nothing recorded,
    // for a node this tree never handed out).
    uint32_t RecordChild(uint32_t parent, std::string_view name, bool bCollected);

    // Whether the folder was recorded and marked collected.
    bool IsCollected(std::string_view path) const;
    // Folders recorded (collected or not).
    size_t RecordedCount() const { return m_nRecorded; }
    // Calls fn with the path of every recorded folder that was not marked collected.
    void ForEachNotCollected(const std::function<void(const std::string&)>& fn) const;
    // Forgets every folder.
    void Clear();

private:
    enum : uint8_t { kNotRecorded = 0, kRecorded = 1, kCollected = 2 };
    struct SNode
    {
        uint32_t parent;
        uint32_t nameOffset;
        uint32_t nameLength;
        uint8_t state;
    };

    std::string_view NameOf(const SNode& node) const { return std::string_view(m_names).substr(node.nameOffset, node.nameLength); }
    void Mark(uint32_t node, bool bCollected);
    // The child's node, or UINT32_MAX when it is not there.
    uint32_t Find(uint32_t parent, std::string_view name) const;
    uint32_t FindOrAdd(uint32_t parent, std::string_view name);
    size_t SlotOf(uint32_t parent, std::string_view name) const;
    void Grow();
    void AppendPath(uint32_t node, std::string& path) const;

    std::vector<SNode> m_nodes;
    std::string m_names;
    // Open addressing: node index + 1, 0 for an empty slot; the size is a power of two.
    std::vector<uint32_t> m_slots;
    size_t m_nRecorded;
};
