#pragma once
#include <cstdint>

// An error answered by the archive manager's client: its code (signed 32-bit) and the job event
// it stands for. Every failure the stand-in answers stands for one event, "the archive manager
// could not answer" (ours): a failed query is never taken for an empty answer.
class ArchBaseError
{
public:
    ArchBaseError() : m_nErrorCode(0) {}
    explicit ArchBaseError(int32_t nErrorCode) : m_nErrorCode(nErrorCode) {}

    int32_t getErrorCode() const { return m_nErrorCode; }
    // The job event of the code; 0 for success.
    uint32_t getEventID() const { return m_nErrorCode == 0 ? 0 : kEventQueryFailed; }

    static const uint32_t kEventQueryFailed = 0x110000C3;

private:
    int32_t m_nErrorCode;
};
