#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/JobManager/QDJobClient.h"

// The backup job's client at the job manager: the phase's figures, parameters and completion.
// Each call is journaled under its own name with its arguments.
//
// The progress the job tells (files indexed and the bytes to add, as the job manager accepted
// them) is totalled; each updateInfo hands the totals to the process's progress observer, if one
// is set (the host shows them on a terminal). Scan threads tell progress concurrently: the totals
// are atomic and the observer is called outside any lock of the client.
class QDBkpJobClient : public QDJobClient
{
public:
    // Files and bytes told so far.
    typedef std::function<void(int64_t llFiles, int64_t llBytes)> ProgressObserver;
    // Sets (or, empty, removes) the observer of every client of the process.
    static void SetProgressObserver(ProgressObserver observer);
    int64_t GetFilesTold() const { return m_llFiles.load(); }
    int64_t GetBytesTold() const { return m_llBytes.load(); }

    explicit QDBkpJobClient(int64_t jobId);
    ~QDBkpJobClient() override;

    bool setReferenceTime(uint64_t unixSeconds);
    bool setNumStreams(int streams);
    bool updateInfo(bool flag = false, bool* outFlag = nullptr);
    bool complete(int status, int statusFor, int reserved = 0, QDPendingCause cause = 0);
    bool concatPhaseParams(const char* text, int action);
    bool addScanFileFailures(int64_t count);
    bool addScanFolderFailures(int64_t count);
    bool setUncompBytesToXfer(int64_t bytes);
    bool setUnCompBytesSoFar(int64_t bytes);
    bool setUnCompBytesToAdd(int64_t bytes);
    bool setFilesSoFar(int64_t files);
    bool addFilesIndexed(int64_t files);
    bool addContentIdxFileFailures(int64_t count);
    bool addStubSize(int64_t bytes);
    bool setWebFoldersForSync(const std::string& folders);
    // The changed sync folders of a laptop job, journaled as their ids joined by ","; non-zero on
    // success.
    int setWebFoldersForSync(const std::vector<uint64_t>& folderIds);

private:
    std::atomic<int64_t> m_llFiles{0};
    std::atomic<int64_t> m_llBytes{0};
};
