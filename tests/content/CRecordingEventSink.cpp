/*
 * Turns event calls into lines of text, kept in the order they arrive, so that tests can compare
 * them as strings. The senders that carry an error go through Record, which adds its code, while
 * SendSkipFSEvent has none and appends its line itself. Job ids are left out.
 */
#include "content/CRecordingEventSink.h"

#include <cstdio>

#include "Base/FXErrorUtil.h"

std::vector<std::string> CRecordingEventSink::Calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so the caller can read it while other threads go on
    // recording.
    return m_calls;
}

void CRecordingEventSink::Record(const std::string& call, const CZuError& error, const std::string& rest)
{
    char code[32];
    // An event message code is preferred, and other errors show their Win32 code: 5 becomes
    // 0x00000005. Ten characters and the terminator fit easily into the buffer.
    snprintf(code, sizeof(code), "0x%08X", FXErrorUtil::IsEventMessage(error) ? FXErrorUtil::GetEventMessage(error)
                                                                               : FXErrorUtil::GetWin32(error));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call + " " + code + rest);
}

void CRecordingEventSink::SendEvent(const CZuError& error, int first, int64_t, int last)
{
    Record("SendEvent", error, " " + std::to_string(first) + " " + std::to_string(last));
}

void CRecordingEventSink::SendInfoEvent(const CZuError& error, int64_t, int)
{
    Record("SendInfoEvent", error, "");
}

void CRecordingEventSink::SendMinorEvent(const CZuError& error, int64_t, int)
{
    Record("SendMinorEvent", error, "");
}

void CRecordingEventSink::SendMajorEvent(const CZuError& error, int64_t, int)
{
    Record("SendMajorEvent", error, "");
}

void CRecordingEventSink::SendCriticalEvent(const CZuError& error, int64_t, int)
{
    Record("SendCriticalEvent", error, "");
}

void CRecordingEventSink::SetPendingCause(const CZuError& error, int64_t)
{
    Record("SetPendingCause", error, "");
}

void CRecordingEventSink::SetPendingCauseAndEvent(const CZuError& error, int first, int second)
{
    Record("SetPendingCauseAndEvent", error, " " + std::to_string(first) + " " + std::to_string(second));
}

void CRecordingEventSink::SetPendingCauseAndCriticalEvent(const CZuError& error, int first)
{
    Record("SetPendingCauseAndCriticalEvent", error, " " + std::to_string(first));
}

CZuError CRecordingEventSink::SendSkipFSEvent(const std::string& path, const std::string& fsType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("SendSkipFSEvent " + path + " " + fsType);
    // Reports success so that the sending code carries on.
    return CZuError::Success();
}
