/*
 * Journals the calls of one job and remembers the last failure. The pending-cause variants meet in
 * PendingCause, which builds one line from the error, the extra fields and the arguments, then
 * hands it to Record. SetLastError stores what went wrong, and the getters read it under the same
 * lock, so callers on several threads don't see a half-written value.
 */
#include "Platform/JobManager/QDJobClient.h"

#include "Base/FXErrorPrivate.h"
#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CJobJournal.h"

QDJobClient::QDJobClient(int64_t jobId) : m_jobId(jobId), m_lastError(0), m_hasError(false) {}
QDJobClient::~QDJobClient() {}

int64_t QDJobClient::JournalJobId() const { return m_jobId; }

uint32_t QDJobClient::getLastError() const
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    return m_lastError;
}

const char* QDJobClient::getLastErrorStr() const
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    // The pointer leads into m_lastErrorText and holds only until the next SetLastError replaces
    // that text. The flag separates no failure (null) from a failure with an empty text.
    return m_hasError ? m_lastErrorText.c_str() : nullptr;
}

CZuError QDJobClient::getLastCause() const
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    return m_lastCause;
}

void QDJobClient::SetLastError(uint32_t error, const std::string& text, const CZuError& cause)
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    m_lastError = error;
    m_lastErrorText = text;
    m_lastCause = cause;
    m_hasError = true;
}

std::string QDJobClient::CauseFields(const CZuError& error)
{
    // A success or an event message is named by its number alone, with no kind and no text.
    if (!error.IsError() || FXErrorUtil::IsEventMessage(error))
        return CJobJournal::Hex(FXErrorUtil::GetEventMessage(error));
    std::string kind;
    std::string number;
    if (FXErrorUtil::IsErrNo(error))
    {
        kind = "errno";
        number = std::to_string(FXErrorUtil::GetNumber(error));
    }
    else if (FXErrorUtil::IsQDResult(error))
    {
        kind = "status";
        number = std::to_string(FXErrorUtil::GetNumber(error));
    }
    else
    {
        // What is neither errno nor a status counts as win32. Code 5 with the frames "denied" and
        // "open failed" gives win32 0x00000005 "denied: open failed".
        kind = "win32";
        number = CJobJournal::Hex(uint32_t(FXErrorUtil::GetNumber(error)));
    }
    // The error's own texts, innermost first; none when it was built without one.
    std::string text;
    // The detail can be null, and then the text stays empty but is still quoted, so the field
    // keeps its place in the line.
    const std::shared_ptr<FXErrorPrivate>& detail = error.GetDetail();
    if (detail)
        for (const FXErrorPrivate::Frame& frame : detail->frames)
            if (!frame.text.empty())
                text += (text.empty() ? "" : ": ") + frame.text;
    return kind + " " + number + " " + CJobJournal::Quote(text);
}

bool QDJobClient::PendingCause(const char* call, const CZuError* error, uint32_t message, const std::string& fields)
{
    // Set before Record, so isPendingCauseSet answers true even when the call itself fails.
    m_pendingCauseSet.store(true);
    std::string line = error ? CauseFields(*error) : CJobJournal::Hex(message);
    if (!fields.empty())
        line += " " + fields;
    // The order of the line is fixed: the cause, the extra fields, the arguments collected on the
    // client's event, then the error's own arguments. Each argument is quoted separately, so one
    // that contains spaces remains a single field.
    for (const std::string& argument : TakeArguments())
        line += " " + CJobJournal::Quote(argument);
    if (error)
        for (const std::string& argument : FXErrorUtil::GetArguments(*error))
            line += " " + CJobJournal::Quote(argument);
    return Record(call, line);
}

bool QDJobClient::setPendingCause(uint32_t message, const std::vector<int64_t>*, bool, int, int, int, int, bool, int,
                                  int, int, int)
{
    return PendingCause("setPendingCause", nullptr, message, "");
}

bool QDJobClient::setPendingCause(const CZuError& error, const std::vector<int64_t>*, bool, int, int, int, int, bool,
                                  int, int, int, int)
{
    return PendingCause("setPendingCause", &error, FXErrorUtil::GetEventMessage(error), "");
}

bool QDJobClient::setPendingCauseAndEvent(const CZuError& error, int first, int second, bool, int, bool, int, int, int,
                                          int)
{
    return PendingCause("setPendingCauseAndEvent", &error, FXErrorUtil::GetEventMessage(error),
                        std::to_string(first) + " " + std::to_string(second));
}

bool QDJobClient::setPendingCauseAndCriticalEvent(const CZuError& error, int first, bool, int messageType, bool, int,
                                                  int, int, int)
{
    return PendingCause("setPendingCauseAndCriticalEvent", &error, FXErrorUtil::GetEventMessage(error),
                        std::to_string(first) + " " + std::to_string(messageType));
}

bool QDJobClient::markJobAlive() { return Record("markJobAlive", ""); }

bool QDJobClient::setXmlBlob(const std::string& name, const std::string& xml)
{
    return Record("setXmlBlob", CJobJournal::Quote(name) + " " + CJobJournal::Quote(xml));
}
