#pragma once
#include <cstdint>
#include <string>

// The laptop job-status client of the job manager: reports the phase, totals and end of a
// laptop backup. Each call is journaled for the job given to initialize, under the call name
// "Laptop2JobStatus::<operation>"; a call the job's script makes fail answers false with its
// error text in getLastErrorMsg. Before a successful initialize every call answers false.
class Laptop2JobStatus
{
public:
    typedef uint32_t jobphase_t;

    Laptop2JobStatus();
    ~Laptop2JobStatus();

    bool initialize(uint32_t applicationId, uint32_t jobId, uint32_t processId, const std::string& processName,
                    const std::string& subclientName);
    bool startJobPhaseV2(jobphase_t phase, long reserved);
    bool setTotalByteCount(uint64_t bytes);
    bool setTotalFileCount(uint64_t files);
    bool endJobPhase(bool first, bool success, uint64_t third, uint64_t fourth);
    std::string getLastErrorMsg() const { return m_lastError; }

private:
    bool Record(const char* operation, const std::string& fields);

    int64_t m_jobId;
    std::string m_lastError;
};
