/*
 * Builds small file trees, walks them with the real scan engine and keeps what the walk delivers,
 * so that tests can compare it with what find lists. ScanRun::Run passes the paths and the
 * callback to ScanPaths; the callback supplies the walker and output handlers that all lead to one
 * recording consumer. That consumer stores a record of the item first and then lets the optional
 * hook choose the result. Generating, listing and deleting trees is left to child processes
 * started by RunProgram. Records, latch counts and the volume set each have their own mutex,
 * because walker threads write them while a test may read.
 */
#include "WalkerTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Base/FXErrorUtil.h"
#include "support/ScanPaths.h"

namespace walkertest
{
// mkdtemp writes the chosen name over the X's, hence the writable, NUL-terminated copy. If it
// fails, the path stays empty, which tests can check and the destructor takes as nothing to
// remove.
CTempDir::CTempDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/walker-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        m_path = buffer.data();
}

CTempDir::~CTempDir()
{
    if (m_path.empty())
        return;
    std::string output;
    chmod(m_path.c_str(), 0700);
    // An ordinary user cannot empty a folder without write and search rights on it, so the owner's
    // rights are restored before rm runs.
    RunProgram({"chmod", "-R", "u+rwx", m_path}, output);
    RunProgram({"rm", "-rf", "--", m_path}, output);
}

bool RunProgram(const std::vector<std::string>& argv, std::string& output)
{
    output.clear();
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        std::vector<char*> args;
        // execvp takes non-const pointers but leaves the strings alone; the list must end with a
        // null pointer.
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if execvp failed. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 makes the parent return false.
        _exit(127);
    }
    // While the parent holds a write end, read would never report end of file.
    close(pipeFds[1]);
    char buffer[65536];
    for (;;)
    {
        // The pipe is drained before waitpid: a child with more output than the pipe holds would
        // block in write and never exit.
        ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        output.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeOddTree(const std::string& root)
{
    std::string source = __FILE__;
    // Cuts the compiled-in source path at its last "/tests/": "/p/tests/walker/x.cpp" gives
    // "/p/bench/mktree.py". The source tree must still be there at run time.
    std::string script = source.substr(0, source.rfind("/tests/")) + "/bench/mktree.py";
    std::string output;
    return RunProgram({"python3", script, root, "--files", "300", "--per-dir", "20", "--fanout", "3", "--odd"},
                      output);
}

bool ListWithFind(const std::string& root, std::vector<std::string>& paths, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {"find", root};
    // The extra arguments go before -print0, so tests among them limit what is printed.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-print0");
    std::string output;
    if (!RunProgram(argv, output))
        return false;
    paths.clear();
    size_t start = 0;
    while (start < output.size())
    {
        // Splitting at NUL keeps names with newlines whole. For "a\0b\0" the pieces are "a" (start
        // 0, end 1) and "b" (start 2, end 3); start 4 then ends the loop.
        size_t end = output.find('\0', start);
        if (end == std::string::npos)
            end = output.size();
        paths.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

void WriteFile(const std::string& path, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
    {
        ssize_t written = write(fd, text.data(), text.size());
        (void)written;
        close(fd);
    }
}

CZuError CRecordingConsumer::Process(const CItemPtr& ptrItem)
{
    Record record;
    record.local = ptrItem->GetLocalFullyQualifiedItemName();
    record.source = ptrItem->GetSourceFullyQualifiedItemName();
    record.mode = ptrItem->GetAttributes();
    record.size = ptrItem->GetFileSize();
    record.error = ptrItem->GetErrorCode();
    int32_t bagError = 0;
    // bagError stays 0 when the item's bag has no readable "errorCode".
    if (!ptrItem->GetItemBag()->Read("errorCode", bagError).IsError())
        record.bagError = bagError;
    record.thread = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_records.push_back(record);
    }
    // The hook runs after the lock is released: it may wait until another thread delivers an item,
    // and that delivery needs the same lock. It is read unlocked, so set it before the walk
    // starts.
    if (hook)
        return hook(ptrItem);
    return CZuError::Success();
}

std::vector<Record> CRecordingConsumer::Records() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records;
}

std::multiset<std::string> CRecordingConsumer::Paths() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A multiset keeps repeats, so an item delivered twice shows up in a comparison.
    std::multiset<std::string> paths;
    for (const Record& record : m_records)
        paths.insert(record.source);
    return paths;
}

size_t CRecordingConsumer::Count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records.size();
}

void CLatch::CountDown()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_count;
    // Waiters may want different counts, so all are woken to check their own.
    m_condition.notify_all();
}

bool CLatch::WaitFor(int count)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The count never falls, so events from before the call are included. False means the minute
    // ran out first.
    return m_condition.wait_for(lock, std::chrono::minutes(1), [&]() { return m_count >= count; });
}

int CLatch::Count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_count;
}

CTestCallback::CTestCallback()
    : items(std::make_shared<CRecordingConsumer>()), failures(std::make_shared<CRecordingConsumer>())
{
    SetScanFailureConsumer(failures);
}

std::function<CZuError(const CItemPtr&)> MakeHandOffHook(const std::shared_ptr<CTestCallback>& ptrCallback,
                                                         const std::string& root)
{
    struct State
    {
        std::mutex lock;
        std::thread::id rootThread;
        bool held = false;
        CLatch othersDelivered;
    };
    // Copies of the returned function share this one state.
    std::shared_ptr<State> ptrState = std::make_shared<State>();
    // A shared pointer would close a cycle from callback to consumer to hook and back, and none
    // would be freed.
    CTestCallback* pCallback = ptrCallback.get();  // the callback owns the hook
    return [ptrState, pCallback, root](const CItemPtr& ptrItem) {
        const std::thread::id self = std::this_thread::get_id();
        if (ptrItem->GetLocalFullyQualifiedItemName() == root)
        {
            {
                std::lock_guard<std::mutex> guard(ptrState->lock);
                ptrState->rootThread = self;
            }
            // This counts waits begun, not threads now waiting: one thread that waits twice adds
            // two.
            EXPECT_TRUE(pCallback->idleThreads.WaitFor(2)) << "no other thread waited for work";
            return CZuError::Success();
        }
        bool hold = false;
        {
            std::lock_guard<std::mutex> guard(ptrState->lock);
            if (self != ptrState->rootThread)
            {
                ptrState->othersDelivered.CountDown();
            }
            else if (!ptrState->held && !S_ISDIR(ptrItem->GetAttributes()))
            {
                // Only the first non-folder item on the root's thread is held; later ones pass
                // straight through.
                ptrState->held = true;
                hold = true;
            }
        }
        if (hold)
        {
            // Waits outside the state lock, since the other threads must take it to reach
            // CountDown.
            EXPECT_TRUE(ptrState->othersDelivered.WaitFor(1)) << "no other thread delivered an item";
        }
        return CZuError::Success();
    };
}

CZuError CTestCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    // A new engine per pass: the engine holds the callback, so the callback must not hold it.
    std::shared_ptr<CFindFirstScanEngine> ptrWalker = std::make_shared<CFindFirstScanEngine>();
    // The observer keeps a bare pointer, so the callback must outlive the engine.
    CLatch* pIdle = &idleThreads;
    ptrWalker->SetIdleObserver([pIdle]() { pIdle->CountDown(); });
    listEngines.clear();
    listEngines.push_back(ptrWalker);
    return CZuError::Success();
}

CZuError CTestCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    ++handlerRequests;
    {
        std::lock_guard<std::mutex> guard(volumesLock);
        volumes.insert(strVolume);
    }
    // Each request gets a new handler, but all feed the same consumer whatever the volume.
    ptrHandler = std::make_shared<CConsumerOutputHandler>(items);
    return CZuError::Success();
}

bool CTestCallback::IsAborted()
{
    ++abortChecks;
    return CScannerCallback::IsAborted();
}

CZuError ScanRun::Run(const std::vector<std::string>& paths, int threads)
{
    // Settings in the bag must be written before this call.
    return ScanPaths(*callback, manager, bag, context, paths, threads);
}
}
