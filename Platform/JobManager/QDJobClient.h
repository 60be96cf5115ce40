#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/JobManager/EvEvent.h"

typedef uint32_t QDPendingCause;

// Message type of every event and pending cause the scan raises.
enum EvMessageType
{
    EV_MESSAGE_TYPE_SCAN = 300
};

// Client of one job at the job manager. Every call is journaled for the client's job; a call
// scripted to fail answers false and leaves its error in getLastError / getLastErrorStr.
class QDJobClient : public EvEvent
{
public:
    explicit QDJobClient(int64_t jobId);
    ~QDJobClient() override;

    int64_t GetClientJobId() const { return m_jobId; }

    uint32_t getLastError() const;
    // Null when no call has failed.
    const char* getLastErrorStr() const;
    // The agent's own error the last failed call met before it reached the job manager (what a
    // person can do about it travels with it); a success when the job manager answered.
    CZuError getLastCause() const;

    // Pending cause with the arguments collected on this client's event.
    bool setPendingCause(uint32_t message, const std::vector<int64_t>* jobIds = nullptr, bool flag = false,
                         int messageType = EV_MESSAGE_TYPE_SCAN, int a = 0, int b = 0, int c = 0, bool d = false,
                         int alertLevel = 0, int flags = 0, int e = 0, int f = 0);
    // Pending cause from an error and its arguments. The journal line names an event message by
    // its number ("0x%08x"), any other error by its kind, number and text: "win32 0x%08x",
    // "errno <n>" or "status <n>", then the error's texts (innermost first, ": " between them)
    // quoted, "" when it has none.
    bool setPendingCause(const CZuError& error, const std::vector<int64_t>* jobIds = nullptr, bool flag = false,
                         int messageType = EV_MESSAGE_TYPE_SCAN, int a = 0, int b = 0, int c = 0, bool d = false,
                         int alertLevel = 0, int flags = 0, int e = 0, int f = 0);
    bool setPendingCauseAndEvent(const CZuError& error, int first, int second, bool flag = false,
                                 int messageType = EV_MESSAGE_TYPE_SCAN, bool d = false, int alertColour = 0,
                                 int flags = 0, int e = 0, int f = 0);
    bool setPendingCauseAndCriticalEvent(const CZuError& error, int first, bool flag = false,
                                         int messageType = EV_MESSAGE_TYPE_SCAN, bool d = false, int a = 0,
                                         int b = 0, int c = 0, int e = 0);
    // True once any pending cause was set through this client (the entry then keeps it instead
    // of sending a general one).
    bool isPendingCauseSet() const { return m_pendingCauseSet.load(); }
    bool markJobAlive();
    bool setXmlBlob(const std::string& name, const std::string& xml);

protected:
    int64_t JournalJobId() const override;
    void SetLastError(uint32_t error, const std::string& text, const CZuError& cause) override;

    // The fields that name the error of a pending-cause call (see setPendingCause).
    static std::string CauseFields(const CZuError& error);

private:
    bool PendingCause(const char* call, const CZuError* error, uint32_t message, const std::string& fields);

    int64_t m_jobId;
    mutable std::mutex m_errorLock;
    uint32_t m_lastError;
    std::string m_lastErrorText;
    CZuError m_lastCause;
    bool m_hasError;
    std::atomic<bool> m_pendingCauseSet{false};
};
