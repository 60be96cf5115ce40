/*
 * Turns job events into journal lines. Arguments collect on the object until the next event takes
 * them; the event methods pick a call name and a message number and leave the rest to RaiseEvent.
 * The job id is shared by the whole process through CJobJournal, whereas the arguments and the
 * ready flag belong to the object. When RecordCall answers false, the error goes to the virtual
 * SetLastError and the caller gets false.
 */
#include "Platform/JobManager/EvEvent.h"

#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CJobJournal.h"

EvEvent::EvEvent() : m_ready(false) {}
EvEvent::~EvEvent() {}

void EvEvent::setJobId(int64_t jobId) { CJobJournal::SetCurrentJobId(jobId); }
int64_t EvEvent::getJobId() { return CJobJournal::GetCurrentJobId(); }

bool EvEvent::getReady() const { return m_ready; }

bool EvEvent::initialize(int mode, uint32_t product, int64_t jobId, void*, const char* name)
{
    // An id that is already set is kept. With 12 set and 15 passed, the process stays at 12,
    // though the journaled fields show 15.
    if (jobId > 0 && getJobId() <= 0)
        setJobId(jobId);
    std::string fields = std::to_string(mode) + " " + std::to_string(product) + " " + std::to_string(jobId) + " " +
                         CJobJournal::Quote(name ? name : "");
    m_ready = Record("EvEvent::initialize", fields);
    return m_ready;
}

void EvEvent::addArgument(const void* data, int kind)
{
    std::string argument;
    // The data must hold at least four bytes. A null integer falls through to the last branch and
    // is recorded as "<argument kind 5>".
    if (kind == eArgumentInteger && data)
    {
        const unsigned char* b = static_cast<const unsigned char*>(data);
        // Built byte by byte, so the host's byte order does not matter. The bytes FE FF FF FF give
        // 4294967294, which the cast to int32_t turns into -2.
        uint32_t v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        argument = std::to_string(int32_t(v));
    }
    else if (kind == eArgumentText)
        argument = data ? static_cast<const char*>(data) : "";
    else
        argument = "<argument kind " + std::to_string(kind) + ">";
    std::lock_guard<std::mutex> guard(m_lock);
    m_arguments.push_back(argument);
}

EvEvent& EvEvent::operator<<(int value)
{
    // Arguments travel as little-endian 32-bit integers.
    unsigned char bytes[4];
    // Shifting the unsigned value keeps negative numbers well defined. 258 becomes the bytes 2, 1,
    // 0, 0, which addArgument puts together again.
    uint32_t v = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    addArgument(bytes, eArgumentInteger);
    return *this;
}

EvEvent& EvEvent::operator<<(const char* text)
{
    addArgument(text ? text : "", eArgumentText);
    return *this;
}

std::vector<std::string> EvEvent::TakeArguments()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> taken;
    // The swap empties the member under the lock, so an argument goes out with one event and not
    // again with the next.
    taken.swap(m_arguments);
    return taken;
}

int64_t EvEvent::JournalJobId() const { return getJobId(); }

// Drops the error here; a derived class overrides it to keep the number, text and cause.
void EvEvent::SetLastError(uint32_t, const std::string&, const CZuError&) {}

bool EvEvent::Record(const std::string& call, const std::string& fields)
{
    uint32_t error = 0;
    std::string text;
    CZuError cause;
    if (CJobJournal::RecordCall(JournalJobId(), call, fields, &error, &text, &cause))
        return true;
    SetLastError(error, text, cause);
    return false;
}

bool EvEvent::RaiseEvent(const char* call, uint32_t message, int64_t jobId, int option,
                         const std::vector<std::string>& extraArguments)
{
    // An id of zero or less means the object's own job. The chosen id names both the journal
    // written to and the job shown in the line.
    const int64_t target = jobId > 0 ? jobId : JournalJobId();
    std::string fields = CJobJournal::Hex(message) + " " + std::to_string(target) + " " + std::to_string(option);
    // Collected arguments come before the extra ones. They are taken before the call is recorded,
    // so a failed event uses them up too.
    for (const std::string& argument : TakeArguments())
        fields += " " + CJobJournal::Quote(argument);
    for (const std::string& argument : extraArguments)
        fields += " " + CJobJournal::Quote(argument);
    uint32_t error = 0;
    std::string text;
    CZuError cause;
    if (CJobJournal::RecordCall(target, call, fields, &error, &text, &cause))
        return true;
    SetLastError(error, text, cause);
    return false;
}

bool EvEvent::InfoEvent(uint32_t message, int64_t jobId, int option)
{
    return RaiseEvent("InfoEvent", message, jobId, option, {});
}
bool EvEvent::MinorEvent(uint32_t message, int64_t jobId, int option)
{
    return RaiseEvent("MinorEvent", message, jobId, option, {});
}
bool EvEvent::MajorEvent(uint32_t message, int64_t jobId, int option)
{
    return RaiseEvent("MajorEvent", message, jobId, option, {});
}
bool EvEvent::CriticalEvent(uint32_t message, int64_t jobId, int option)
{
    return RaiseEvent("CriticalEvent", message, jobId, option, {});
}
bool EvEvent::InfoEvent(const CZuError& error, int64_t jobId, int option)
{
    return RaiseEvent("InfoEvent", FXErrorUtil::GetEventMessage(error), jobId, option,
                      FXErrorUtil::GetArguments(error));
}
bool EvEvent::MinorEvent(const CZuError& error, int64_t jobId, int option)
{
    return RaiseEvent("MinorEvent", FXErrorUtil::GetEventMessage(error), jobId, option,
                      FXErrorUtil::GetArguments(error));
}
bool EvEvent::MajorEvent(const CZuError& error, int64_t jobId, int option)
{
    return RaiseEvent("MajorEvent", FXErrorUtil::GetEventMessage(error), jobId, option,
                      FXErrorUtil::GetArguments(error));
}
bool EvEvent::CriticalEvent(const CZuError& error, int64_t jobId, int option)
{
    return RaiseEvent("CriticalEvent", FXErrorUtil::GetEventMessage(error), jobId, option,
                      FXErrorUtil::GetArguments(error));
}

bool EvEvent::SendEvent(int first, const CZuError& error, int64_t jobId, int last)
{
    std::vector<std::string> arguments = FXErrorUtil::GetArguments(error);
    // The two numbers go ahead of the error's own arguments: first 3, last 9 and arguments a, b
    // give 3, 9, a, b. Arguments collected on the object still precede them all.
    arguments.insert(arguments.begin(), {std::to_string(first), std::to_string(last)});
    return RaiseEvent("SendEvent", FXErrorUtil::GetEventMessage(error), jobId, 0, arguments);
}
