#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The job manager's event channel. Arguments added with addArgument / operator<< are collected
// on the object and go with the next event or pending cause raised through it. Every event is
// journaled for the job (CJobJournal) as "<kind> <message> <job id> <option> [arguments]".
class EvEvent
{
public:
    enum
    {
        eArgumentInteger = 5,  // a 32-bit little-endian integer
        eArgumentText = 11     // a NUL-terminated text
    };

    EvEvent();
    virtual ~EvEvent();
    EvEvent(const EvEvent&) = delete;
    EvEvent& operator=(const EvEvent&) = delete;

    // The job id every event object of the process reports from now on.
    static void setJobId(int64_t jobId);
    static int64_t getJobId();

    bool getReady() const;
    // Makes the channel ready (scripted failure "EvEvent::initialize").
    bool initialize(int mode, uint32_t product, int64_t jobId, void* callback, const char* name);

    void addArgument(const void* data, int kind);
    EvEvent& operator<<(int value);
    EvEvent& operator<<(const char* text);
    EvEvent& operator<<(const std::string& text) { return *this << text.c_str(); }

    bool InfoEvent(uint32_t message, int64_t jobId = 0, int option = 0);
    bool MinorEvent(uint32_t message, int64_t jobId = 0, int option = 0);
    bool MajorEvent(uint32_t message, int64_t jobId = 0, int option = 0);
    bool CriticalEvent(uint32_t message, int64_t jobId = 0, int option = 0);
    // The error's event-message number and its arguments (FXErrorUtil::GetArguments).
    bool InfoEvent(const CZuError& error, int64_t jobId = 0, int option = 0);
    bool MinorEvent(const CZuError& error, int64_t jobId = 0, int option = 0);
    bool MajorEvent(const CZuError& error, int64_t jobId = 0, int option = 0);
    bool CriticalEvent(const CZuError& error, int64_t jobId = 0, int option = 0);
    bool SendEvent(int first, const CZuError& error, int64_t jobId, int last);

    // The collected arguments, cleared.
    std::vector<std::string> TakeArguments();

protected:
    // The job this object journals to: the process job id.
    virtual int64_t JournalJobId() const;
    // Journals "<call> <fields> [collected arguments] [extra arguments]"; false when scripted to fail.
    bool RaiseEvent(const char* call, uint32_t message, int64_t jobId, int option,
                    const std::vector<std::string>& extraArguments);
    // Journals one call; when scripted to fail, records the error and answers false.
    bool Record(const std::string& call, const std::string& fields);
    // The error of a failed call: its number and text as the job manager answers them, and the
    // agent's own error when the call did not reach it (its journal could not be written; a
    // success otherwise).
    virtual void SetLastError(uint32_t error, const std::string& text, const CZuError& cause);

private:
    std::mutex m_lock;
    std::vector<std::string> m_arguments;
    bool m_ready;
};
