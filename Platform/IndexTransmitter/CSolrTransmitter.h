#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Base/QdThread.h"
#include "Platform/ScanEngine/CItem.h"

class CSolrTransmitterCallback;

// The index transmitter. Stand-in: there is no index server here, so the transmitter's threads
// write every document they take from the queue as one line of JSON to its document file
// (CAnalyticsItemUnix::ToJson), and faults can be scripted (SScript).
//
// The document file is a work file like any other: Start removes the earlier job's file and the
// lines go to a temporary file beside it, which Stop renames to the final name once every line is
// written and durable. A job killed or out of space leaves no document file, never a part of one;
// a write that fails fails the Stop with its cause, and nothing is put in place.
//
// Threads: AddItem is called by many scan threads at once and by the job's thread; the
// transmitter's own threads (started by Start, ended by Stop or the destructor) drain the queue
// and call the callback. Every query is safe from any thread; after Stop they describe the whole
// job.
class CSolrTransmitter
{
public:
    // Scripted behaviour (all off by default).
    struct SScript
    {
        uint64_t abortAfter = 0;     // the transmitter aborts when an item comes after this many (0: never)
        std::string abortReason;     // the failure reason of that abort (may be empty)
        uint64_t failEvery = 0;      // every failEvery-th document fails to reach the index (0: none)
        uint64_t stopAfter = 0;      // AddItem answers 995 once this many items were queued (0: never)
        bool nasClient = false;      // IsNasClient
    };

    // The option that names the job-results folder: a transmitter given no document file writes
    // "IndexDocuments.json" there, with the faults the agent settings script
    // (CSolrTransmitterInit::kSection).
    static constexpr const char* kJobResultsDirOption = "JobResultsDir:Transmitter";

    explicit CSolrTransmitter(int transmitterType);
    ~CSolrTransmitter();

    void SetCallback(std::shared_ptr<CSolrTransmitterCallback> ptrCallback);
    void SetNumberofTransmitterThreads(int nThreads);
    void SetMaxQueueSize(uint32_t uSize);
    void SetOptions(std::shared_ptr<CBag> ptrOptions);
    void SetDocumentFile(const std::string& strPath) { m_strDocumentFile = strPath; }
    void SetScript(const SScript& script) { m_script = script; }
    // The faults scripted in the agent settings section CSolrTransmitterInit::kSection.
    static SScript ScriptFromSettings();

    // Removes the earlier document file, opens a temporary one beside it (0640) and starts the
    // threads.
    CZuError Start();
    // Queues an item that carries its document (interface 3); waits while the queue is full.
    // Win32 995 once the transmitter stopped (aborted, stopped, or the scripted stop).
    CZuError AddItem(const CItemPtr& ptrItem);
    // Sends what is queued, ends the threads and puts the document file in place (temporary file
    // synced, then renamed). The first write error of the job, if any: the file is then not put
    // in place. Calling it again does nothing more.
    CZuError Stop();

    // Start and Stop are journaled for the job ("SolrTransmitter::Start|Stop "<document file>""),
    // every call, and the job's "fail" script can make either fail (Win32 1722; a stop that is
    // made to fail still stops). 0: not journaled.
    void SetJournalJob(int64_t llJobId) { m_llJournalJob = llJobId; }

    bool IsNasClient() const { return m_script.nasClient; }
    int64_t GetFailedItemCount() const;
    // Documents written to the document file (taken from the queue and not failed).
    int64_t GetSentDocumentCount() const;
    bool IsAborted() const;
    bool IfPushDataFailed() const;
    std::string GetFailureReason() const;
    int GetTransmitterType() const { return m_nType; }
    std::shared_ptr<CBag> GetOptions() const { return m_ptrOptions; }

private:
    static void* ThreadEntry(void* pArgument);
    void Work();
    void Send(const CItemPtr& ptrItem);
    CZuError StopThreads();

    int m_nType;
    int m_nThreads;
    uint32_t m_uMaxQueue;
    std::shared_ptr<CSolrTransmitterCallback> m_ptrCallback;
    std::shared_ptr<CBag> m_ptrOptions;
    std::string m_strDocumentFile;
    SScript m_script;

    mutable std::mutex m_lock;
    std::condition_variable m_queueChanged;
    std::deque<CItemPtr> m_queue;
    bool m_bStarted;
    bool m_bStopping;
    bool m_bAborted;
    bool m_bPushFailed;
    uint64_t m_ullQueued;
    uint64_t m_ullTaken;
    int64_t m_llFailed;
    std::string m_strReason;
    CZuError m_writeError;
    // The document file being written (null before Start and once Stop put it in place).
    std::unique_ptr<CAtomicFileWriter> m_ptrWriter;
    std::vector<std::unique_ptr<QdThread>> m_threads;
    int64_t m_llJournalJob;
};

typedef std::shared_ptr<CSolrTransmitter> CSolrTransmitterPtr;
