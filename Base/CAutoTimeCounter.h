#pragma once
#include "Base/CTimeCounter.h"
#include "Base/CTimeStamp.h"

// Scoped timer: adds the time from construction to destruction to a counter.
// A null counter switches timing off; the clock is then never read.
class CAutoTimeCounter
{
public:
    explicit CAutoTimeCounter(CTimeCounter* counter);
    ~CAutoTimeCounter();

private:
    CAutoTimeCounter(const CAutoTimeCounter&) = delete;
    CAutoTimeCounter& operator=(const CAutoTimeCounter&) = delete;

    CTimeCounter* m_counter;
    CTimeStamp m_start;
};
