#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/JobManager/QDJobClient.h"

// The backup job's client at the job manager: the phase's figures, parameters and completion.
// Each call is journaled under its own name with its arguments.
class QDBkpJobClient : public QDJobClient
{
public:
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
};
