#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

// One folder a walker thread takes up: either a content root (walked from its path) or a folder
// another thread handed over together with its open descriptor.
struct CFolderTask
{
    bool bRoot = false;
    int fd = -1;              // open folder (not for roots)
    std::string strLocal;     // local path of the folder
    std::string strSource;    // source path; empty when it equals the local path
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t ullParentId = 0; // inode of the folder's parent
};

// The folders waiting for a walker thread of one work unit. The threads of a unit walk depth
// first on their own and hand a folder over only when another thread of the unit is idle, so
// the queue never holds more folders (and open descriptors) than there are idle threads.
// Pop blocks until a folder is there, or returns false once every thread is idle and nothing is
// queued (the unit is done) or the walk was stopped.
class CFolderQueue
{
public:
    CFolderQueue() {}
    ~CFolderQueue();

    void Push(CFolderTask&& task);
    bool Pop(CFolderTask& task);
    // The folder taken with Pop is walked.
    void Finished();
    // Ends the walk: waiting threads return, queued folders are closed.
    void Stop();
    bool IsStopped() const { return m_bStopped.load(std::memory_order_relaxed); }
    // True when an idle thread waits for a folder that nobody queued yet (read without lock).
    bool WantsWork() const
    {
        return m_nWaiting.load(std::memory_order_relaxed) > m_nQueued.load(std::memory_order_relaxed);
    }

private:
    CFolderQueue(const CFolderQueue&) = delete;
    CFolderQueue& operator=(const CFolderQueue&) = delete;

    void CloseAll();

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<CFolderTask> m_tasks;
    size_t m_nActive = 0;
    std::atomic<bool> m_bStopped{false};
    std::atomic<int> m_nWaiting{0};
    std::atomic<int> m_nQueued{0};
};
