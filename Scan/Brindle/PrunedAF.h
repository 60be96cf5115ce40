#pragma once
#include <cstdint>
#include <tuple>

// The archive file a stub names: its realmset number and its two reference values. Keys order by
// the third, then the second, then the first value; equal when all three are.
struct PrunedAF
{
    uint64_t nArchiveRef1 = 0;
    uint64_t nArchiveRef2 = 0;
    uint64_t nArchiveRef3 = 0;

    PrunedAF() {}
    PrunedAF(uint64_t ref1, uint64_t ref2, uint64_t ref3) : nArchiveRef1(ref1), nArchiveRef2(ref2), nArchiveRef3(ref3) {}

    bool operator<(const PrunedAF& other) const
    {
        return std::tie(nArchiveRef3, nArchiveRef2, nArchiveRef1) <
               std::tie(other.nArchiveRef3, other.nArchiveRef2, other.nArchiveRef1);
    }
    bool operator==(const PrunedAF& other) const
    {
        return nArchiveRef1 == other.nArchiveRef1 && nArchiveRef2 == other.nArchiveRef2 &&
               nArchiveRef3 == other.nArchiveRef3;
    }
};
