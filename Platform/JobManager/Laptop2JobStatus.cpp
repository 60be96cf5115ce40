/*
 * Turns each status call into a journal line for the job fixed by initialize. The operations
 * format their arguments as fields separated by spaces and pass them to Record, which checks the
 * job id, prefixes the call name and keeps the error text of a failure. initialize has to succeed
 * first, because the others rely on the job id it stores.
 */
#include "Platform/JobManager/Laptop2JobStatus.h"

#include "Platform/JobManager/CJobJournal.h"

Laptop2JobStatus::Laptop2JobStatus() : m_jobId(0) {}

Laptop2JobStatus::~Laptop2JobStatus() {}

bool Laptop2JobStatus::Record(const char* operation, const std::string& fields)
{
    if (m_jobId <= 0)
    {
        m_lastError = "Laptop2JobStatus is not initialized";
        return false;
    }
    std::string text;
    if (!CJobJournal::RecordCall(m_jobId, std::string("Laptop2JobStatus::") + operation, fields, nullptr, &text))
    {
        // Written on failure only, so after a later success the text of the earlier failure is
        // still there.
        m_lastError = text;
        return false;
    }
    return true;
}

bool Laptop2JobStatus::initialize(uint32_t applicationId, uint32_t jobId, uint32_t processId,
                                  const std::string& processName, const std::string& subclientName)
{
    // Stored before Record, which refuses a job id of 0; when the call fails the id goes back to
    // 0, so later calls are refused as well.
    m_jobId = jobId;
    const bool ok = Record("initialize", std::to_string(applicationId) + " " + std::to_string(jobId) + " " +
                                             std::to_string(processId) + " " + CJobJournal::Quote(processName) +
                                             " " + CJobJournal::Quote(subclientName));
    if (!ok)
        m_jobId = 0;
    return ok;
}

bool Laptop2JobStatus::startJobPhaseV2(jobphase_t phase, long reserved)
{
    return Record("startJobPhaseV2", std::to_string(phase) + " " + std::to_string(reserved));
}

bool Laptop2JobStatus::setTotalByteCount(uint64_t bytes)
{
    return Record("setTotalByteCount", std::to_string(bytes));
}

bool Laptop2JobStatus::setTotalFileCount(uint64_t files)
{
    return Record("setTotalFileCount", std::to_string(files));
}

bool Laptop2JobStatus::endJobPhase(bool first, bool success, uint64_t third, uint64_t fourth)
{
    return Record("endJobPhase", std::string(first ? "1" : "0") + " " + (success ? "1" : "0") + " " +
                                     std::to_string(third) + " " + std::to_string(fourth));
}
