#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CPathCacheSparseIndex.h"

namespace
{
bool PathLess(const std::string& a, const std::string& b) { return CPathCacheRecord::ComparePaths(a, b) < 0; }

// Sorted, distinct paths that share long beginnings and differ in the bytes the path order
// treats apart ("/", bytes below it, bytes above 0x7f), some a beginning of the next one.
std::vector<std::string> SortedPaths(size_t count)
{
    const std::vector<std::string> tails = {"/", "/a", "a", " ", "\x01", "\xff", "-", "/abcdefgh", "/a b", "\n", "0"};
    unsigned seed = 7;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    std::vector<std::string> paths;
    while (paths.size() < count * 2)
    {
        std::string path = "/data/projects/common";
        const unsigned parts = 1 + next() % 6;
        for (unsigned k = 0; k < parts; ++k)
            path += tails[(next() >> 8) % tails.size()];
        paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end(), PathLess);
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    paths.resize(std::min(paths.size(), count));
    return paths;
}

// What the index must answer, from a plain vector of whole paths.
size_t ExpectedCountNotAfter(const std::vector<std::string>& paths, const std::string& key)
{
    return size_t(std::upper_bound(paths.begin(), paths.end(), key, PathLess) - paths.begin());
}
}  // namespace

// Sizes around the group length: an empty index, one group, a group and one entry more.
TEST(SparseIndexTest, AnswersAsTheWholePathsWouldAtEverySize)
{
    for (size_t size : {size_t(0), size_t(1), CPathCacheSparseIndex::kGroup - 1, CPathCacheSparseIndex::kGroup,
                        CPathCacheSparseIndex::kGroup + 1, size_t(300)})
    {
        SCOPED_TRACE(size);
        const std::vector<std::string> paths = SortedPaths(size);
        ASSERT_EQ(paths.size(), size);
        CPathCacheSparseIndex index;
        for (size_t i = 0; i < paths.size(); ++i)
            index.Add(paths[i], 1000 * i + (i % 3));
        ASSERT_EQ(index.Size(), size);

        std::string path;
        for (size_t i = 0; i < paths.size(); ++i)
        {
            index.Path(i, path);
            ASSERT_EQ(path, paths[i]) << i;
            ASSERT_EQ(index.Offset(i), 1000 * i + (i % 3)) << i;
        }
        size_t nSeen = 0;
        index.ForEach([&](std::string_view entry, uint64_t offset) {
            EXPECT_EQ(std::string(entry), paths[nSeen]);
            EXPECT_EQ(offset, 1000 * nSeen + (nSeen % 3));
            ++nSeen;
        });
        EXPECT_EQ(nSeen, size);

        // Keys at every entry, just before and just after it, a beginning of it, and outside.
        std::vector<std::string> keys = {"", "/", "/data", "/zzz", "\xff"};
        for (const std::string& entry : paths)
        {
            keys.push_back(entry);
            keys.push_back(entry + "\x01");
            keys.push_back(entry + "/");
            keys.push_back(entry.substr(0, entry.size() - 1));
        }
        for (const std::string& key : keys)
            ASSERT_EQ(index.CountNotAfter(key), ExpectedCountNotAfter(paths, key)) << key;
    }
}

TEST(SparseIndexTest, AppendedIndexesReadAsOne)
{
    const std::vector<std::string> paths = SortedPaths(100);
    CPathCacheSparseIndex first;
    CPathCacheSparseIndex second;
    CPathCacheSparseIndex whole;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        (i < 37 ? first : second).Add(paths[i], i * 10);
        whole.Add(paths[i], i * 10);
    }
    first.Append(second);
    ASSERT_EQ(first.Size(), whole.Size());
    std::string a;
    std::string b;
    for (size_t i = 0; i < paths.size(); ++i)
    {
        first.Path(i, a);
        whole.Path(i, b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(first.Offset(i), whole.Offset(i));
    }
    for (const std::string& key : paths)
        EXPECT_EQ(first.CountNotAfter(key + "a"), ExpectedCountNotAfter(paths, key + "a"));
    first.Clear();
    EXPECT_TRUE(first.Empty());
    EXPECT_EQ(first.CountNotAfter("/data"), 0u);
}

// The point of the index: paths that share their beginnings cost far less than whole strings.
TEST(SparseIndexTest, NeighbouringPathsKeepOnlyWhatDiffers)
{
    CPathCacheSparseIndex index;
    size_t nWhole = 0;
    char name[64];
    for (int i = 0; i < 4096; ++i)
    {
        snprintf(name, sizeof name, "/srv/backup/source/tree/d%02d/d%02d/f%06d.dat", i / 512, (i / 64) % 8, i);
        index.Add(name, uint64_t(i) * 2000);
        nWhole += strlen(name);
    }
    index.ShrinkToFit();
    EXPECT_LT(index.MemoryBytes(), nWhole / 2);
}

// A bounded index keeps every Stride()-th entry offered, never more than its bound, and answers
// for those entries as the whole paths would; Clear starts over at stride 1, and a bound set on
// a fuller index thins it at once.
TEST(SparseIndexTest, ABoundedIndexKeepsEveryStrideThEntry)
{
    struct SCase
    {
        size_t nMax;
        size_t nOffered;
        uint64_t stride;
    };
    const std::vector<SCase> cases = {
        {2, 1, 1},    {2, 2, 1},     {2, 3, 2},     {2, 5, 4},       {16, 16, 1},
        {16, 17, 2},  {17, 100, 8},  {100, 2000, 32}, {64, 1000, 16},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.nMax) + " of " + std::to_string(c.nOffered));
        const std::vector<std::string> offered = SortedPaths(c.nOffered);
        ASSERT_EQ(offered.size(), c.nOffered);
        CPathCacheSparseIndex index;
        index.SetMaxEntries(c.nMax);
        for (size_t i = 0; i < offered.size(); ++i)
            index.Add(offered[i], 1000 * i + (i % 3));
        EXPECT_LE(index.Size(), c.nMax);
        EXPECT_EQ(index.Stride(), c.stride);
        std::vector<std::string> kept;
        for (size_t i = 0; i < offered.size(); i += size_t(index.Stride()))
            kept.push_back(offered[i]);
        ASSERT_EQ(index.Size(), kept.size());
        std::string path;
        for (size_t k = 0; k < kept.size(); ++k)
        {
            index.Path(k, path);
            ASSERT_EQ(path, kept[k]) << k;
            const size_t i = k * size_t(index.Stride());
            ASSERT_EQ(index.Offset(k), 1000 * i + (i % 3)) << k;
        }
        for (const std::string& entry : offered)
        {
            ASSERT_EQ(index.CountNotAfter(entry), ExpectedCountNotAfter(kept, entry)) << entry;
            ASSERT_EQ(index.CountNotAfter(entry + "\x01"), ExpectedCountNotAfter(kept, entry + "\x01")) << entry;
        }
    }

    const std::vector<std::string> paths = SortedPaths(300);
    CPathCacheSparseIndex index;
    for (size_t i = 0; i < paths.size(); ++i)
        index.Add(paths[i], i);
    index.SetMaxEntries(40);
    EXPECT_EQ(index.Stride(), 8u);
    EXPECT_EQ(index.Size(), 38u);
    std::string path;
    index.Path(1, path);
    EXPECT_EQ(path, paths[8]);
    index.Clear();
    EXPECT_EQ(index.Stride(), 1u);
    index.Add(paths[0], 0);
    index.Add(paths[1], 1);
    EXPECT_EQ(index.Size(), 2u);
}
