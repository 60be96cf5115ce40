#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace KJ
{
// The row ids of a content container's folders that its writer keeps in memory, by path: those
// written or looked up last, in two generations of at most the bound each. When the newer one is
// full it becomes the older one, and the older one's ids are let go of (a found id of the older
// generation moves to the newer one). So the memory stays within twice the bound however many
// folders the store holds; an id let go of is read from the store again.
//
// KeptAll says whether every id inserted since the last Clear is still kept: only then does a
// path that is not kept have no row in a store that was empty when this began.
class CContentContainerFolderIds
{
public:
    static constexpr size_t kDefaultBound = 4096;

    explicit CContentContainerFolderIds(size_t nBound = kDefaultBound);

    bool Find(const std::string& strPath, int64_t& llId);
    // Keeps the id; false when the path was kept already (its id is left as it was).
    bool Insert(const std::string& strPath, int64_t llId);
    void Erase(const std::string& strPath);
    void Clear();
    bool KeptAll() const { return !m_bDropped; }
    size_t Size() const { return m_newer.size() + m_older.size(); }
    // Another bound (at least 1) for the ids kept from now on.
    void SetBound(size_t nBound);

private:
    std::unordered_map<std::string, int64_t> m_newer;
    std::unordered_map<std::string, int64_t> m_older;
    size_t m_nBound;
    bool m_bDropped;
};
}  // namespace KJ
