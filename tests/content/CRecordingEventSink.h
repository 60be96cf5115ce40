/*
 * Declares an event sink for tests, which install it in place of the current one and read back
 * what was sent. The overrides append to one list, and Calls returns a copy of it.
 */
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "Platform/JobManager/ISendEventInterface.h"

// Event sink that records each call as one line, e.g. "SetPendingCauseAndEvent 0x1100000B 6 0".
class CRecordingEventSink : public ISendEventInterface
{
public:
    std::vector<std::string> Calls() const;

    void SendEvent(const CZuError& error, int first, int64_t jobId, int last) override;
    void SendInfoEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendMinorEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendMajorEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendCriticalEvent(const CZuError& error, int64_t jobId, int option) override;
    void SetPendingCause(const CZuError& error, int64_t jobId) override;
    void SetPendingCauseAndEvent(const CZuError& error, int first, int second) override;
    void SetPendingCauseAndCriticalEvent(const CZuError& error, int first) override;
    CZuError SendSkipFSEvent(const std::string& path, const std::string& fsType) override;

private:
    // The rest is appended without a separator, so it is either empty or starts with its own
    // blank.
    void Record(const std::string& call, const CZuError& error, const std::string& rest);

    // Mutable because Calls is const and still has to lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};
