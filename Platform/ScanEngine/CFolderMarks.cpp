/*
 * Collects folder paths with a recorded or collected state and later replays them as one ordered
 * list without duplicates, filling in the parent folders nobody named. Record appends to an
 * unsorted buffer; TakeBuffer, Sort and AddRun turn a buffer into a compressed sorted run, and
 * SortBuffer chains the three. Merge reads all runs of several sets side by side, and both
 * ForEachNotCollected and RecordedCount are thin callers of it. The runs' sort order and the
 * merge's comparison have to be the same, because the parent logic relies on a folder arriving
 * before its contents.
 */
#include "Platform/ScanEngine/CFolderMarks.h"

#include <algorithm>
#include <utility>

#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CPathFrontCoding.h"

namespace
{
// Whether folder a is above path b.
bool IsAbove(std::string_view a, std::string_view b)
{
    // The root already ends in the separator, so the general test below would look for a second
    // slash after it and fail for "/a".
    if (a == "/")
        return b.size() > 1;
    // The slash check keeps siblings apart: "/a" is above "/a/b" but not above "/ab", where the
    // byte after the shared prefix is "b".
    return b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/';
}

// Reads a run's marks one after the other.
struct SRunCursor
{
    const CFolderMarks::SRun* run = nullptr;
    size_t pos = 0;
    size_t left = 0;
    // Kept between calls because each path is decoded from the one before it; a cursor can
    // therefore only move forward from the start of its run.
    std::string path;
    uint8_t state = 0;

    bool Next()
    {
        if (left == 0)
            return false;
        --left;
        pos = CPathFrontCoding::Read(run->bytes, pos, path);
        // The state byte directly follows the coded path, mirroring the order in which Sort writes
        // them.
        state = uint8_t(run->bytes[pos++]);
        return true;
    }
};
}  // namespace

void CFolderMarks::Record(std::string_view path, bool bCollected)
{
    if (path.empty() || path[0] != '/')
        return;
    SBuffer::SMark mark;
    // An offset rather than a pointer, since the shared byte string may move as it grows.
    mark.start = uint32_t(m_buffer.bytes.size());
    mark.state = bCollected ? kCollected : kRecorded;
    // A path without empty components (the walker's) is kept as it is, in one copy.
    if (path.find("//") == std::string_view::npos && (path.size() == 1 || path.back() != '/'))
    {
        m_buffer.bytes.append(path.data(), path.size());
        mark.size = uint32_t(path.size());
        m_buffer.marks.push_back(mark);
        return;
    }
    // Copies only the non-empty components, each led by one slash: "/a//b/" becomes "/a/b", so
    // that different spellings of a folder compare equal later.
    for (size_t start = 0; start < path.size();)
    {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
        {
            m_buffer.bytes.push_back('/');
            m_buffer.bytes.append(path.substr(start, end - start));
        }
        start = end + 1;
    }
    // Nothing was appended, so the path held only slashes, such as "//": that is the root.
    if (m_buffer.bytes.size() == mark.start)
        m_buffer.bytes.push_back('/');
    mark.size = uint32_t(m_buffer.bytes.size() - mark.start);
    m_buffer.marks.push_back(mark);
}

CFolderMarks::SBuffer CFolderMarks::TakeBuffer()
{
    SBuffer taken;
    std::swap(taken, m_buffer);
    // The new buffer gets the old one's capacity up front, which spares the next round of Record
    // calls repeated growth.
    m_buffer.bytes.reserve(taken.bytes.capacity());
    m_buffer.marks.reserve(kBufferMarks);
    return taken;
}

CFolderMarks::SRun CFolderMarks::Sort(SBuffer&& buffer)
{
    auto view = [&](const SBuffer::SMark& mark) {
        return std::string_view(buffer.bytes).substr(mark.start, mark.size);
    };
    // Marks of equal paths may end up in either order; the loop below takes their maximum, so it
    // makes no difference.
    std::sort(buffer.marks.begin(), buffer.marks.end(), [&](const SBuffer::SMark& a, const SBuffer::SMark& b) {
        return CPathCacheRecord::ComparePaths(view(a), view(b)) < 0;
    });
    SRun run;
    std::string_view last;
    for (size_t i = 0; i < buffer.marks.size();)
    {
        const std::string_view path = view(buffer.marks[i]);
        uint8_t state = 0;
        // kCollected is greater than kRecorded, so one collected mark outweighs any number of
        // recorded ones for the same folder.
        for (; i < buffer.marks.size() && view(buffer.marks[i]) == path; ++i)
            state = std::max(state, buffer.marks[i].state);
        CPathFrontCoding::Append(run.bytes, last, path);
        run.bytes.push_back(char(state));
        ++run.count;
        // The view stays valid because the buffer's bytes are not changed while the run is built.
        last = path;
    }
    run.bytes.shrink_to_fit();
    return run;
}

// Runs are kept side by side, so the same folder may occur in several of them until Merge joins
// the duplicates.
void CFolderMarks::AddRun(SRun&& run)
{
    if (run.count > 0)
        m_runs.push_back(std::move(run));
}

void CFolderMarks::SortBuffer()
{
    if (!m_buffer.marks.empty())
        AddRun(Sort(TakeBuffer()));
}

void CFolderMarks::Clear()
{
    m_buffer = SBuffer();
    m_runs = std::vector<SRun>();
}

size_t CFolderMarks::MemoryBytes() const
{
    size_t bytes = m_buffer.bytes.capacity() + m_buffer.marks.capacity() * sizeof(SBuffer::SMark);
    for (const SRun& run : m_runs)
        bytes += run.bytes.capacity() + sizeof(SRun);
    return bytes;
}

// A merge over all runs at once, holding one decoded path per run. The cursors point into the
// sets' run lists, so fn must not record into or clear any of these sets.
void CFolderMarks::Merge(const std::vector<CFolderMarks*>& sets, const std::function<void(const std::string&, bool)>& fn)
{
    std::vector<SRunCursor> cursors;
    for (CFolderMarks* pSet : sets)
    {
        // Has to come before the cursors are made: adding a run can move the set's run list and
        // would leave their pointers dangling.
        pSet->SortBuffer();
        for (const SRun& run : pSet->m_runs)
        {
            SRunCursor cursor;
            cursor.run = &run;
            cursor.left = run.count;
            cursors.push_back(std::move(cursor));
        }
    }
    // A heap of the cursors that have a mark, the one of the first path on top.
    auto after = [&](size_t a, size_t b) { return CPathCacheRecord::ComparePaths(cursors[a].path, cursors[b].path) > 0; };
    std::vector<size_t> heap;
    for (size_t i = 0; i < cursors.size(); ++i)
    {
        if (cursors[i].Next())
            heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), after);

    // The folders above the one at hand, each with whether it was collected: a folder's contents
    // follow it in the path order, so the chain is complete when a path is reached.
    struct SAbove
    {
        std::string path;
        bool bCollected;
    };
    std::vector<SAbove> chain;
    std::string path;
    while (!heap.empty())
    {
        std::pop_heap(heap.begin(), heap.end(), after);
        SRunCursor& first = cursors[heap.back()];
        // Copied before the cursor advances, as Next overwrites the path in place.
        path = first.path;
        uint8_t state = first.state;
        // pop_heap has moved this cursor to the back; with its next path loaded it is sifted in
        // again, and an exhausted one is dropped.
        if (first.Next())
            std::push_heap(heap.begin(), heap.end(), after);
        else
            heap.pop_back();
        // Takes the same folder from the other runs too, so that fn sees it once and a collected
        // mark in one set covers a recorded one in another.
        while (!heap.empty() && cursors[heap.front()].path == path)
        {
            std::pop_heap(heap.begin(), heap.end(), after);
            SRunCursor& same = cursors[heap.back()];
            state = std::max(state, same.state);
            if (same.Next())
                std::push_heap(heap.begin(), heap.end(), after);
            else
                heap.pop_back();
        }

        // Leaves only true parents of the path: with "/", "/a" and "/a/b" in the chain, "/a/c"
        // removes "/a/b" and keeps the rest.
        while (!chain.empty() && !IsAbove(chain.back().path, path))
            chain.pop_back();
        // The folders above this one that no mark named, deeper than the last one known:
        // recorded through it.
        if (path.size() > 1)
        {
            const size_t known = chain.empty() ? 0 : chain.back().path.size();
            if (chain.empty())
            {
                fn("/", false);
                chain.push_back(SAbove{"/", false});
            }
            for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            {
                // Slashes up to the known length end folders already reported. With "/a" known
                // (length 2), "/a/b/c" skips the slash at 2 and reports "/a/b" at 4. Reporting
                // false is final, since a mark for that folder would have sorted earlier.
                if (slash <= known)
                    continue;
                std::string above = path.substr(0, slash);
                fn(above, false);
                chain.push_back(SAbove{std::move(above), false});
            }
        }
        fn(path, state == kCollected);
        chain.push_back(SAbove{path, state == kCollected});
    }
}

void CFolderMarks::ForEachNotCollected(const std::vector<CFolderMarks*>& sets,
                                       const std::function<void(const std::string&)>& fn)
{
    Merge(sets, [&](const std::string& path, bool bCollected) {
        if (!bCollected)
            fn(path);
    });
}

size_t CFolderMarks::RecordedCount()
{
    size_t count = 0;
    // Implied folders count as well: a single mark for "/a/b/c" gives 4, with "/", "/a" and
    // "/a/b".
    Merge({this}, [&](const std::string&, bool) { ++count; });
    return count;
}
