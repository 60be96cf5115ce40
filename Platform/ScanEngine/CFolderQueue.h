#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "Base/auto_handle.h"

// Work a walker thread takes up:
// - a content root, walked from its path;
// - a folder another thread handed over with its open descriptor (its item was delivered; the
//   taker lists and walks it);
// - entries of a folder another thread is listing (names with their directory-entry types, the
//   folder's own descriptor): the taker reads and delivers each and walks the sub-folders among
//   them.
struct CFolderTask
{
    enum EKind
    {
        eRoot,
        eFolder,
        eEntries
    };
    EKind kind = eRoot;
    auto_handle fd;           // the open folder (not for roots)
    std::string strLocal;     // local path of the folder
    std::string strSource;    // source path; empty when it equals the local path
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t ullParentId = 0; // inode of the folder's parent
    // eEntries: one record per entry: its directory-entry type byte, its inode number as listed
    // (sizeof(ino_t) bytes), the name and NUL.
    std::string strEntries;
};

// The work waiting for a walker thread of one work unit. The threads of a unit walk depth first
// on their own and hand work over when another thread of the unit is idle; besides, a thread
// about to enter a sub-folder may queue the rest of the folder's entries for whoever is free
// first. So the queue holds at most nSurplusTasks tasks (and open descriptors) more than there
// are idle threads.
// Pop spins for a short while, then blocks until a task is there, or returns false once every
// thread is idle and nothing is queued (the unit is done) or the walk was stopped.
class CFolderQueue
{
public:
    CFolderQueue() {}
    ~CFolderQueue();

    // A surplus task (one no thread may be waiting for) is refused, and left with the caller, when
    // the queue already holds nSurplusTasks tasks more than threads wait for.
    bool Push(CFolderTask&& task, bool bSurplus = false);
    bool Pop(CFolderTask& task);
    // The task taken with Pop is done.
    void Finished();
    // Ends the walk: waiting threads return, queued tasks are dropped (their folders closed).
    void Stop();
    bool IsStopped() const { return m_bStopped.load(std::memory_order_relaxed); }
    // Idle threads waiting for work that nobody queued yet (read without lock; a hint).
    int Wanted() const
    {
        return m_nWaiting.load(std::memory_order_relaxed) - m_nQueued.load(std::memory_order_relaxed);
    }
    bool WantsWork() const { return Wanted() > 0; }
    // Room for a surplus task: the unit has more than one thread, and fewer than nSurplusTasks
    // such tasks are queued (a hint; Push decides).
    bool HasRoom() const
    {
        return m_nThreads.load(std::memory_order_relaxed) > 1 && Wanted() > -int(nSurplusTasks);
    }
    static const size_t nSurplusTasks = 8;
    // Each walker thread of the unit says so once, before it pops its first task.
    void AddThread() { m_nThreads.fetch_add(1, std::memory_order_relaxed); }
    // Called (under the queue's lock) each time a thread starts waiting; set before the walk.
    void SetIdleObserver(const std::function<void()>& observer) { m_idleObserver = observer; }

private:
    CFolderQueue(const CFolderQueue&) = delete;
    CFolderQueue& operator=(const CFolderQueue&) = delete;

    // The queue's lock, tried for a short while before the thread sleeps on it.
    std::unique_lock<std::mutex> Lock();
    void SpinForTask(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<CFolderTask> m_tasks;
    size_t m_nActive = 0;
    size_t m_nSpinning = 0;                   // threads spinning for a task (under the lock)
    size_t m_nSleeping = 0;                   // ... sleeping on the condition (under the lock)
    std::atomic<size_t> m_nActiveHint{0};     // m_nActive, for the spinning threads
    std::atomic<bool> m_bStopped{false};
    std::atomic<int> m_nWaiting{0};
    std::atomic<int> m_nQueued{0};
    std::atomic<int> m_nThreads{0};
    std::function<void()> m_idleObserver;
};
