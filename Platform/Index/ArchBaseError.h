#pragma once
#include <cstdint>

#include "Base/FXEventId.h"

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
    uint32_t getEventID() const { return m_nErrorCode == 0 ? 0 : FXEventId::kIndexQueryFailed; }

private:
    int32_t m_nErrorCode;
};
