// The per-job objects the scan threads ask the callback for: made once, under the callback's
// lock, whatever number of threads asks first.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Scan/Unix/CStubbingFilterUnix.h"
#include "Scan/CProcessFailedFilesFromIndex.h"
#include "Scan/IUnixPostProcessConsumerInterface.h"
#include "Scan/Unix/CUnixUserCentricClientScanFailureConsumer.h"
#include "support/CTempAgentHome.h"
#include "unixcallback/LinksTestSupport.h"

using linkstest::CLinksCallback;

namespace
{
// Also fixes the volume names of the stubbing filter test, which run from "/vol0" to "/vol15".
const int kThreads = 16;

// Starts the threads, lets them all call at once (a start gate), and joins them.
void AllAtOnce(const std::function<void(int)>& call)
{
    std::mutex lock;
    std::condition_variable gate;
    bool open = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            {
                std::unique_lock<std::mutex> guard(lock);
                // The predicate covers both spurious wakeups and a thread that gets here after the
                // gate has opened: it sees open already true and does not sleep, so the single
                // notify_all is enough.
                gate.wait(guard, [&] { return open; });
            }
            // Runs after the guard's block has ended. With the gate's lock still held, the calls
            // would run one after another and no first request could race another.
            call(i);
        });
    {
        // The flag is changed under the same mutex the waiters check it with; otherwise a thread
        // could test it, miss the notification and then sleep for good.
        std::lock_guard<std::mutex> guard(lock);
        open = true;
    }
    gate.notify_all();
    // The threads use the gate, the mutex and the caller's function by reference, so all must have
    // ended before this function returns.
    for (std::thread& thread : threads)
        thread.join();
}

// The failure consumers the threads were handed (one entry per distinct object).
std::set<CItemConsumer*> FailureConsumersAtOnce(CScanJobCallback& callback)
{
    std::mutex lock;
    std::set<CItemConsumer*> seen;
    AllAtOnce([&](int) {
        std::shared_ptr<CItemConsumer> consumer;
        // Asked before the lock is taken, so that the requests overlap; the mutex guards the set
        // alone.
        CZuError error = callback.GetScanFailureConsumer(consumer);
        std::lock_guard<std::mutex> guard(lock);
        // A failed request is stored as a null entry, so one failure among successes makes the set
        // larger than one, and failure of all leaves a single null. That is why the tests check
        // both the size and the pointer. The set keeps raw pointers after each thread's shared_ptr
        // is gone, so a caller that dereferences an entry relies on the callback still owning the
        // consumer.
        seen.insert(error.IsError() ? nullptr : consumer.get());
    });
    return seen;
}

// The callback base alone, as every job kind without its own failure consumer has it.
class CBaseCallback : public CScanJobCallback
{
public:
    std::string AsString() const override { return "CBaseCallback"; }
    CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>&) override { return CZuError::Success(); }
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>&) override { return CZuError::Success(); }
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int, const std::string&) override { return nullptr; }
};

TEST(LinksSharedObjects, ScanFailureConsumerIsMadeOnceUnderConcurrentFirstRequests)
{
    CTempAgentHome home("links_shared");
    CLinksCallback plain(home.Path());
    std::set<CItemConsumer*> seen = FailureConsumersAtOnce(plain);
    ASSERT_EQ(1u, seen.size());
    EXPECT_NE(nullptr, *seen.begin());

    CLinksCallback userCentric(home.Path());
    // Written before the first request, and on a fresh callback, because the consumer is made once
    // and the kind chosen then stays.
    userCentric.Bag()->Write("SC:UserCentricClientImpersonate", true);
    seen = FailureConsumersAtOnce(userCentric);
    ASSERT_EQ(1u, seen.size());
    EXPECT_TRUE(dynamic_cast<CUnixUserCentricClientScanFailureConsumer*>(*seen.begin()));

    CBaseCallback base;
    seen = FailureConsumersAtOnce(base);
    ASSERT_EQ(1u, seen.size());
    EXPECT_NE(nullptr, *seen.begin());
}

TEST(LinksSharedObjects, StubbingFilterIsMadeOnceForTheFirstVolume)
{
    CLinksCallback callback;
    std::mutex lock;
    std::set<CStubbingFilterInterface*> seen;
    AllAtOnce([&](int i) {
        // Each thread names another volume, yet one filter is expected for all: the volume does
        // not act as a key.
        std::shared_ptr<CStubbingFilterInterface> filter = callback.GetStubbingFilterInterface("/vol" + std::to_string(i));
        std::lock_guard<std::mutex> guard(lock);
        seen.insert(filter.get());
    });
    ASSERT_EQ(1u, seen.size());
    ASSERT_NE(nullptr, *seen.begin());

    // Among racing threads the winning volume is unknown, so two calls in a fixed order show that
    // the first one's volume is kept.
    CLinksCallback sequential;
    std::shared_ptr<CStubbingFilterInterface> first = sequential.GetStubbingFilterInterface("/first");
    std::shared_ptr<CStubbingFilterInterface> second = sequential.GetStubbingFilterInterface("/second");
    EXPECT_EQ(first, second);
    auto ptrUnixFilter = std::dynamic_pointer_cast<CStubbingFilterUnix>(first);
    ASSERT_TRUE(ptrUnixFilter);
    EXPECT_EQ("/first", ptrUnixFilter->GetVolume());

    // The filter answers with the stand-alone stubbing filters of its volume: "/first" does not
    // exist, so its block size cannot be read.
    CZuError error = ptrUnixFilter->Prepare();
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOENT)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("GetFSBlockSize failed")) << error.AsString();
}

TEST(LinksSharedObjects, ProcessorsAreNewOnEveryCall)
{
    CLinksCallback callback;
    // Both results are held at the same time, so different addresses do mean different objects; a
    // released one's address could be used again.
    std::shared_ptr<IPostProcessConsumerInterface> one = callback.GetPostProcessConsumerInterface();
    std::shared_ptr<IPostProcessConsumerInterface> two = callback.GetPostProcessConsumerInterface();
    ASSERT_TRUE(std::dynamic_pointer_cast<IUnixPostProcessConsumerInterface>(one));
    EXPECT_NE(one, two);
    std::shared_ptr<CProcessFailedFilesFromIndex> a = callback.GetProcessFailedFilesFromIndex();
    std::shared_ptr<CProcessFailedFilesFromIndex> b = callback.GetProcessFailedFilesFromIndex();
    ASSERT_TRUE(a);
    EXPECT_NE(a, b);
}
}  // namespace
