/*
 * Subtracts the clock reading taken at construction from one at destruction and accumulates the
 * difference.
 */
#include "Base/CAutoTimeCounter.h"

CAutoTimeCounter::CAutoTimeCounter(CTimeCounter* counter) : m_counter(counter)
{
    if (m_counter)
        m_start = CTimeStamp::Now();
}

CAutoTimeCounter::~CAutoTimeCounter()
{
    if (m_counter)
        *m_counter += CTimeStamp::Now() - m_start;
}
