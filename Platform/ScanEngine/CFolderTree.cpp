/*
 * Stores each folder as a node in one vector, its parent as an index and its name as a range of
 * one shared string, and finds a child through a hash table keyed by parent and name. Recording a
 * path goes down from the root node and adds what is missing, while a query goes down the same way
 * and adds nothing. Nodes are only appended, so an index stays valid until Clear and a parent's
 * index is lower than its children's.
 */
#include "Platform/ScanEngine/CFolderTree.h"

#include <algorithm>

namespace
{
constexpr uint32_t kMissing = UINT32_MAX;

// Calls fn(component) for every non-empty component of the path, left to right; stops when fn
// answers false.
template <typename TFn>
void ForEachComponent(std::string_view path, TFn fn)
{
    // "/a//b" gives "a" from [1, 2) and "b" from [4, 5); the empty ranges at 0 and 3 are passed
    // over.
    size_t start = 0;
    while (start < path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start && !fn(path.substr(start, end - start)))
            return;
        start = end + 1;
    }
}
}  // namespace

CFolderTree::CFolderTree() : m_nRecorded(0) { Clear(); }

void CFolderTree::Clear()
{
    m_nodes.clear();
    m_nodes.shrink_to_fit();
    m_names.clear();
    m_names.shrink_to_fit();
    // The slot count must be a power of two, since SlotOf masks with size - 1.
    m_slots.assign(1024, 0);
    m_slots.shrink_to_fit();
    // The root must be node 0. It starts unrecorded, so in an empty tree "/" is not collected.
    m_nodes.push_back(SNode{kRoot, 0, 0, kNotRecorded});
    m_nRecorded = 0;
}

size_t CFolderTree::SlotOf(uint32_t parent, std::string_view name) const
{
    // Mixing in the parent spreads equal names under different folders over different slots.
    uint64_t hash = std::hash<std::string_view>()(name) ^ (uint64_t(parent) * 0x9E3779B97F4A7C15ull);
    // The mask keeps only low bits, so high ones are folded into them first.
    hash ^= hash >> 29;
    return size_t(hash) & (m_slots.size() - 1);
}

uint32_t CFolderTree::Find(uint32_t parent, std::string_view name) const
{
    // An empty slot ends the probe. That works because entries are never removed one by one and
    // FindOrAdd keeps some slots free.
    for (size_t slot = SlotOf(parent, name);; slot = (slot + 1) & (m_slots.size() - 1))
    {
        const uint32_t entry = m_slots[slot];
        if (entry == 0)
            return kMissing;
        const SNode& node = m_nodes[entry - 1];
        if (node.parent == parent && NameOf(node) == name)
            return entry - 1;
    }
}

void CFolderTree::Grow()
{
    std::vector<uint32_t> slots(m_slots.size() * 2, 0);
    // Swapped before rehashing, because SlotOf takes its mask from the current m_slots.
    m_slots.swap(slots);
    // Starts at 1: the root has no name and is never looked up.
    for (uint32_t index = 1; index < m_nodes.size(); ++index)
    {
        size_t slot = SlotOf(m_nodes[index].parent, NameOf(m_nodes[index]));
        while (m_slots[slot] != 0)
            slot = (slot + 1) & (m_slots.size() - 1);
        m_slots[slot] = index + 1;
    }
}

// Nodes include the root, so 1024 slots double when 716 nodes exist: 717 * 10 = 7170 is over 7168.
uint32_t CFolderTree::FindOrAdd(uint32_t parent, std::string_view name)
{
    const uint32_t found = Find(parent, name);
    if (found != kMissing)
        return found;
    // At most seven tenths of the slots in use.
    if ((m_nodes.size() + 1) * 10 > m_slots.size() * 7)
        Grow();
    const uint32_t index = uint32_t(m_nodes.size());
    // The offset is the length of m_names before the name is appended.
    m_nodes.push_back(SNode{parent, uint32_t(m_names.size()), uint32_t(name.size()), kNotRecorded});
    m_names.append(name);
    // Computed only now, as Grow may have changed the mask.
    size_t slot = SlotOf(parent, name);
    while (m_slots[slot] != 0)
        slot = (slot + 1) & (m_slots.size() - 1);
    m_slots[slot] = index + 1;
    return index;
}

void CFolderTree::Mark(uint32_t node, bool bCollected)
{
    SNode& entry = m_nodes[node];
    if (entry.state == kNotRecorded)
        ++m_nRecorded;
    // The states are ordered, so the maximum never turns a collected folder back into a recorded
    // one.
    entry.state = std::max<uint8_t>(entry.state, bCollected ? kCollected : kRecorded);
}

uint32_t CFolderTree::Record(std::string_view path, bool bCollected)
{
    uint32_t node = kRoot;
    ForEachComponent(path, [&](std::string_view name) {
        // Marks the folder above before stepping down: "/a/b" records the root and "a" here, and
        // "b" after the loop.
        Mark(node, false);
        node = FindOrAdd(node, name);
        return true;
    });
    Mark(node, bCollected);
    return node;
}

uint32_t CFolderTree::RecordChild(uint32_t parent, std::string_view name, bool bCollected)
{
    // Also turns away the UINT32_MAX an earlier failed call answered.
    if (parent >= m_nodes.size())
        return kMissing;
    // A node handed out by Record: it and everything above it are recorded already.
    const uint32_t node = name.empty() ? parent : FindOrAdd(parent, name);
    Mark(node, bCollected);
    return node;
}

bool CFolderTree::IsCollected(std::string_view path) const
{
    uint32_t node = kRoot;
    ForEachComponent(path, [&](std::string_view name) {
        node = Find(node, name);
        return node != kMissing;
    });
    // Only the folder's own mark counts; a collected folder above it does not.
    return node != kMissing && m_nodes[node].state == kCollected;
}

void CFolderTree::AppendPath(uint32_t node, std::string& path) const
{
    // Iterative: a path of several thousand components must not exhaust the stack.
    std::vector<uint32_t> chain;
    for (; node != kRoot; node = m_nodes[node].parent)
        chain.push_back(node);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        path.push_back('/');
        path.append(NameOf(m_nodes[*it]));
    }
}

void CFolderTree::ForEachNotCollected(const std::function<void(const std::string&)>& fn) const
{
    std::string path;
    for (uint32_t index = 0; index < m_nodes.size(); ++index)
    {
        if (m_nodes[index].state != kRecorded)
            continue;
        path.clear();
        AppendPath(index, path);
        // AppendPath adds nothing for the root, so its path is put in here.
        fn(path.empty() ? std::string("/") : path);
    }
}
