/*
 * Checks time stamps that count ticks of 100 nanoseconds from the start of 1601, their conversion
 * to and from Unix seconds, and the counters and per-thread slots used for timing. Zero ticks
 * stand for a clear stamp, and a filled stamp is the upper special value; conversions that would
 * leave the int64_t range end in one of the two. The tests with threads join the workers before
 * they read results, so exact totals can be expected.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "Base/CAutoTimeCounter.h"
#include "Base/CThreadSlots.h"
#include "Base/CTimeCounter.h"
#include "Base/CTimeStamp.h"

namespace
{
// Ticks between the start of 1601 and the start of 1970. A stamp is the Unix seconds times
// 10000000 plus this offset.
const int64_t kEpoch = CTimeStamp::kUnixEpochTicks;
const int64_t kMax = std::numeric_limits<int64_t>::max();
const int64_t kMin = std::numeric_limits<int64_t>::min();
}  // namespace

TEST(CTimeStampTest, UnixConversionsBothWays)
{
    // Each row is converted in both directions. Zero is the exception to the arithmetic: it maps
    // to zero ticks, not to kEpoch.
    struct Case
    {
        int64_t seconds;
        int64_t ticks;
    } cases[] = {
        {0, 0},                                    // missing time stays missing
        {1, kEpoch + 10000000},                    // one second after the epoch
        {-1, kEpoch - 10000000},                   // before the epoch: plain arithmetic
        {1700000000, kEpoch + 1700000000LL * 10000000LL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(c.ticks, CTimeStamp::FromUnixTime(c.seconds).AsSystemTime());
        EXPECT_EQ(c.seconds, CTimeStamp(c.ticks).AsUnixTime());
    }
    EXPECT_TRUE(CTimeStamp::FromUnixTime(0).IsClear());
}

TEST(CTimeStampTest, AsUnixTimeSpecialValuesAndTruncation)
{
    EXPECT_EQ(0, CTimeStamp().AsUnixTime());
    EXPECT_EQ(kMax, CTimeStamp::Filled().AsUnixTime());
    EXPECT_EQ(0, CTimeStamp(kEpoch - 1).AsUnixTime());           // truncated toward zero
    EXPECT_EQ(0, CTimeStamp(kEpoch + 9999999).AsUnixTime());
    // Here -10000001 / 10000000 is cut to -1; rounding down would give -2.
    EXPECT_EQ(-1, CTimeStamp(kEpoch - 10000001).AsUnixTime());
    // The smallest tick counts convert without overflow.
    EXPECT_EQ((static_cast<__int128>(kMin) - kEpoch) / 10000000, CTimeStamp(kMin).AsUnixTime());
    // One tick below the maximum is still converted by plain arithmetic. As in the line above, the
    // expected value is worked out in __int128, because kMin - kEpoch does not fit in int64_t.
    EXPECT_EQ(int64_t((static_cast<__int128>(kMax) - 1 - kEpoch) / 10000000), CTimeStamp(kMax - 1).AsUnixTime());
}

TEST(CTimeStampTest, FromUnixTimeSaturatesInsteadOfOverflowing)
{
    // The largest second whose ticks still fit converts exactly; one more saturates to filled.
    const int64_t maxSeconds = (kMax - kEpoch) / 10000000;
    // The division rounded maxSeconds down, so multiplying it back and adding kEpoch cannot pass
    // kMax.
    EXPECT_EQ(maxSeconds * 10000000 + kEpoch, CTimeStamp::FromUnixTime(maxSeconds).AsSystemTime());
    EXPECT_TRUE(CTimeStamp::FromUnixTime(maxSeconds + 1).IsFilled());
    EXPECT_TRUE(CTimeStamp::FromUnixTime(kMax).IsFilled());
    // A filled stamp survives the round trip.
    EXPECT_TRUE(CTimeStamp::FromUnixTime(CTimeStamp::Filled().AsUnixTime()).IsFilled());
    // Far before any representable time: clear.
    EXPECT_TRUE(CTimeStamp::FromUnixTime(kMin).IsClear());
    // kMin / 10000000 is the lowest second whose product with 10000000 still fits. One second less
    // would overflow in the multiplication, so the result is clear. At the lowest second itself,
    // adding the positive kEpoch moves away from the limit and the value is exact.
    EXPECT_TRUE(CTimeStamp::FromUnixTime(kMin / 10000000 - 1).IsClear());
    EXPECT_EQ((kMin / 10000000) * 10000000 + kEpoch, CTimeStamp::FromUnixTime(kMin / 10000000).AsSystemTime());
}

TEST(CTimeStampTest, ComparisonsAreSignedAndConsistent)
{
    // The values lie on both sides of zero, because an unsigned comparison would place -1 above
    // kMax.
    const int64_t values[] = {kMin, -5, -1, 0, 1, kEpoch, kMax};
    for (int64_t a : values)
        for (int64_t b : values)
        {
            const CTimeStamp x(a), y(b);
            EXPECT_EQ(a <= b, x <= y);
            EXPECT_EQ(x <= y, y >= x);
            EXPECT_EQ(a == b, x == y);
        }
    // 7 minus 10 is -3 seconds, which is -30000000 ticks: an interval keeps its sign.
    EXPECT_EQ(-30000000, (CTimeStamp::FromUnixTime(7) - CTimeStamp::FromUnixTime(10)).AsTicks());
}

TEST(CTimeStampTest, RenderingsAndNow)
{
    EXPECT_EQ("1970-01-01 00:00:01.0000000 UTC", CTimeStamp::FromUnixTime(1).AsString());
    EXPECT_EQ("1601-01-01 00:00:00.0000001 UTC", CTimeStamp(1).AsString());
    EXPECT_EQ("<clear>", CTimeStamp().AsString());
    EXPECT_EQ("<filled>", CTimeStamp::Filled().AsLocalDateTimeString());
    // Date and time down to the second take 19 characters. Only the length is checked, since the
    // text itself depends on the local time zone.
    EXPECT_EQ(19u, CTimeStamp::FromUnixTime(86400).AsLocalDateTimeString().size());
    const CTimeStamp now = CTimeStamp::Now();
    EXPECT_GT(now.AsUnixTime(), 1600000000);
    // Equality is allowed, because both calls can fall into the same tick.
    EXPECT_LE(now, CTimeStamp::Now());
}

TEST(CAutoTimeCounterTest, NullCounterIsOffAndRealCounterAccumulates)
{
    {
        CAutoTimeCounter off(nullptr);
    }
    CTimeCounter counter("test");
    {
        // The timer adds its time when it is destroyed, so the block has to end before the counter
        // is read.
        CAutoTimeCounter timer(&counter);
    }
    EXPECT_EQ(1u, counter.GetCount());
    // So short a block may measure as zero ticks.
    EXPECT_GE(counter.GetTotalTime().AsTicks(), 0);
}

TEST(CTimeCounterTest, ConcurrentAddsLoseNothing)
{
    CTimeCounter counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&counter] {
            for (int i = 0; i < 10000; ++i)
                counter += CTimeInterval(3);
        });
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads with 10000 adds each give 80000, and 3 ticks per add give 240000 ticks, or 0.024
    // seconds. The average of 3 ticks is 0.0000003 seconds, which prints as zero with six
    // decimals.
    EXPECT_EQ(80000u, counter.GetCount());
    EXPECT_EQ(240000, counter.GetTotalTime().AsTicks());
    EXPECT_DOUBLE_EQ(0.024, counter.GetTotalTime().AsSeconds());
    EXPECT_EQ("Total=0.024000 sec, Count=80000, Average=0.000000 sec", counter.AsString());
    counter.Reset();
    EXPECT_EQ(0u, counter.GetCount());
}

// Per-thread slots (the counters' and the writers'): a thread finds its own slot again even when
// it uses more lists than the per-thread cache holds, and every thread gets a slot of its own.
TEST(CThreadSlotsTest, EachThreadKeepsItsSlotAcrossManyLists)
{
    struct SSlot
    {
        std::atomic<int> uses{0};
    };
    const int kLists = 11;
    std::vector<std::unique_ptr<CThreadSlots<SSlot>>> lists;
    for (int l = 0; l < kLists; ++l)
        lists.emplace_back(new CThreadSlots<SSlot>);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&lists] {
            // Each round visits all 11 lists, so a thread returns to a list only after using ten
            // others and must still find the slot it had before.
            for (int round = 0; round < 50; ++round)
                for (auto& ptrList : lists)
                    ptrList->Get().uses.fetch_add(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (auto& ptrList : lists)
    {
        // The slots are still listed after their threads have ended. A thread that failed to find
        // its slot again would show up as an extra slot or as a count below 50.
        const std::vector<SSlot*> slots = ptrList->All();
        ASSERT_EQ(3u, slots.size());
        for (SSlot* pSlot : slots)
            EXPECT_EQ(50, pSlot->uses.load());
    }
}
