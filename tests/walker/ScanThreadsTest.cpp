#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "WalkerTestSupport.h"

using namespace walkertest;

namespace
{
enum EThrower
{
    eNobody,
    eCallingThread,
    eHelperThread,
    eEveryThread
};

struct ThrowCase
{
    const char* name;
    EThrower thrower;
    bool outOfMemory;
    uint32_t expected;  // Win32 number of the result, 0 for success
};

class ScanThreadsTest : public ::testing::TestWithParam<ThrowCase>
{
};

void Throw(bool outOfMemory)
{
    if (outOfMemory)
        throw std::bad_alloc();
    throw std::runtime_error("consumer broke");
}
}

// Every thread runs to its end and is joined whichever thread throws; the error names what was
// thrown, and the failure handler runs on the thread that threw.
TEST_P(ScanThreadsTest, ExceptionsBecomeTheResultAndEveryThreadIsJoined)
{
    const ThrowCase& c = GetParam();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> started{0}, ended{0}, failures{0}, failuresOnThrower{0};
    CLatch allStarted;
    thread_local bool threw = false;
    CZuError result = CScanThreads::Run(
        4,
        [&]() {
            threw = false;
            ++started;
            allStarted.CountDown();
            // Nobody throws before all four run, so no thread can be left unstarted or unjoined.
            EXPECT_TRUE(allStarted.WaitFor(4));
            bool onCaller = std::this_thread::get_id() == caller;
            bool throwHere = c.thrower == eEveryThread || (c.thrower == eCallingThread && onCaller) ||
                             (c.thrower == eHelperThread && !onCaller && started.fetch_add(100) < 100);
            if (throwHere)
            {
                threw = true;
                Throw(c.outOfMemory);
            }
            ++ended;
        },
        [&](const CZuError&) {
            ++failures;
            if (threw)
                ++failuresOnThrower;
        });
    int throwers = c.thrower == eNobody ? 0 : (c.thrower == eEveryThread ? 4 : 1);
    EXPECT_EQ(ended.load(), 4 - throwers);
    EXPECT_EQ(failures.load(), throwers);
    EXPECT_EQ(failuresOnThrower.load(), throwers);
    if (c.expected == 0)
    {
        EXPECT_FALSE(result.IsError()) << result.AsString();
    }
    else
    {
        EXPECT_TRUE(FXErrorUtil::IsWin32(result, c.expected)) << result.AsString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Threads, ScanThreadsTest,
    ::testing::Values(ThrowCase{"Nobody", eNobody, false, 0}, ThrowCase{"CallingThread", eCallingThread, false, 1359},
                      ThrowCase{"HelperThread", eHelperThread, false, 1359},
                      ThrowCase{"HelperOutOfMemory", eHelperThread, true, 14},
                      ThrowCase{"EveryThreadOutOfMemory", eEveryThread, true, 14}),
    [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

// A consumer that throws on a helper walker thread or on the thread that started the pass: the
// pass ends with that error and every walker thread has ended when it returns.
TEST(WalkerThreads, ConsumerExceptionEndsThePassWithItsError)
{
    for (bool onCaller : {true, false})
    {
        SCOPED_TRACE(onCaller ? "calling thread" : "helper thread");
        CTempDir temp;
        std::string root = temp.Path() + "/tree";
        mkdir(root.c_str(), 0755);
        for (int d = 0; d < 4; ++d)
        {
            std::string folder = root + "/d" + std::to_string(d);
            mkdir(folder.c_str(), 0755);
            for (int f = 0; f < 100; ++f)
                WriteFile(folder + "/f" + std::to_string(f));
        }
        ScanRun run;
        run.bag->Write("EnableFolderLevelMultithread", true);
        run.bag->Write("MaxWorkers", int32_t(4));
        // The thread that delivers the root goes on once every other thread waits for work. Threads
        // that are not meant to throw stop at their first file until the thrower has thrown, so
        // the work handed to the thrower cannot go to anyone else.
        const std::thread::id caller = std::this_thread::get_id();
        CTestCallback* callback = run.callback.get();  // the callback owns the hook
        std::atomic<int> inside{0};
        CLatch thrown;
        run.callback->items->hook = [&, callback](const CItemPtr& ptrItem) -> CZuError {
            struct Inside
            {
                std::atomic<int>& count;
                explicit Inside(std::atomic<int>& c) : count(c) { ++count; }
                ~Inside() { --count; }
            } guard(inside);
            const bool here = std::this_thread::get_id() == caller;
            if (ptrItem->GetLocalFullyQualifiedItemName() == root)
            {
                EXPECT_TRUE(callback->idleThreads.WaitFor(4));
            }
            if (onCaller == here)
            {
                thrown.CountDown();
                throw std::runtime_error("consumer broke");
            }
            if (!S_ISDIR(ptrItem->GetAttributes()))
            {
                EXPECT_TRUE(thrown.WaitFor(1));
            }
            return CZuError::Success();
        };
        CZuError error = run.Run({root}, 1);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInternalError)) << error.AsString();
        EXPECT_EQ(inside.load(), 0);
        EXPECT_NE(run.manager->GetFinalStatus(), 0);
        size_t seen = run.callback->items->Count();
        EXPECT_LT(seen, 1u + 4u + 400u);
    }
}
