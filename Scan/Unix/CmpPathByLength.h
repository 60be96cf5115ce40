#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class CFlatCollectFile;

// Orders (path, collect file) pairs by the length of the path alone; the collect files play no
// part. Direction SORT_DESCENDING puts the longest path first, any other value the shortest.
// Paths of equal length are equivalent both ways, so a stable sort (std::list::sort) keeps
// their order: the compaction relies on that.
class CmpPathByLength
{
public:
    enum SORT_PARAM : int32_t
    {
        SORT_DESCENDING = 1
    };

    explicit CmpPathByLength(SORT_PARAM eDirection);

    bool operator()(const std::pair<std::string, std::shared_ptr<CFlatCollectFile>>& a,
                    const std::pair<std::string, std::shared_ptr<CFlatCollectFile>>& b) const;

private:
    SORT_PARAM m_eDirection;
};
