#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"

namespace walkertest
{
// A fresh folder under the temporary folder, removed (with everything below) at destruction.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Runs a program (no shell) and collects its standard output; false when it cannot run or
// exits with a non-zero status.
bool RunProgram(const std::vector<std::string>& argv, std::string& output);
// Builds the benchmark tree generator's tree (small, with the odd entries) under root.
bool MakeOddTree(const std::string& root);
// Every path below and including root, as find lists them (read with -print0).
bool ListWithFind(const std::string& root, std::vector<std::string>& paths, const std::vector<std::string>& extra = {});
void WriteFile(const std::string& path, const std::string& text = "x");

// Counts events of other threads; a test waits until enough have happened. The wait is bounded
// (a generous minute) only so that a broken walker fails the test instead of hanging it.
class CLatch
{
public:
    void CountDown();
    bool WaitFor(int count);
    int Count() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_condition;
    int m_count = 0;
};

// One item as a consumer saw it.
struct Record
{
    std::string local;
    std::string source;
    uint32_t mode = 0;
    uint64_t size = 0;
    int32_t error = 0;
    int32_t bagError = 0;
    std::thread::id thread;
};

// Records every item it receives (thread-safe); an optional hook decides the result.
class CRecordingConsumer : public CItemConsumer
{
public:
    std::function<CZuError(const CItemPtr&)> hook;

    virtual CZuError Process(const CItemPtr& ptrItem);
    std::vector<Record> Records() const;
    std::multiset<std::string> Paths() const;
    size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::vector<Record> m_records;
};

// A scanner callback whose every volume gets one handler over the recording consumer, and whose
// failure consumer records too.
class CTestCallback : public CScannerCallback
{
public:
    CTestCallback();
    virtual CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler);
    virtual bool IsAborted();

    std::shared_ptr<CRecordingConsumer> items;
    std::shared_ptr<CRecordingConsumer> failures;
    std::atomic<int> handlerRequests{0};
    std::atomic<int> abortChecks{0};
    std::mutex volumesLock;
    std::set<std::string> volumes;

    // The engine list: a directory walker whose threads count down idleThreads each time one
    // starts waiting for work.
    virtual CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines);
    CLatch idleThreads;
};

// A consumer hook that makes hand-off happen however the threads are scheduled: the thread that
// delivers the content root goes on once another thread waits for work, and stops at its first
// file until another thread has delivered an item, so that work it handed over cannot come back
// to it. (The root's thread hands over before it reads a file: at a listing's first file or
// before it enters a sub-folder.)
std::function<CZuError(const CItemPtr&)> MakeHandOffHook(const std::shared_ptr<CTestCallback>& ptrCallback,
                                                         const std::string& root);

// One scan pass over the paths (one work unit each) with the given scan threads.
struct ScanRun
{
    std::shared_ptr<CTestCallback> callback = std::make_shared<CTestCallback>();
    CBagPtr bag = std::make_shared<CBag>();
    CBagPtr context = std::make_shared<CBag>();
    CWorkUnitManagerPtr manager = std::make_shared<CWorkUnitManager>(7);
    CZuError Run(const std::vector<std::string>& paths, int threads);
};
}
