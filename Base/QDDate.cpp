/*
 * Breaks a Unix time into UTC calendar fields, clearing the old ones first so that a failed
 * conversion leaves nothing stale.
 */
#include "Base/QDDate.h"

#include <time.h>

#include <limits>

static_assert(sizeof(time_t) >= sizeof(int64_t), "every Unix time converts");

void QDDate::compute()
{
    m_bValid = false;
    m_nYear = m_nMonth = m_nDay = m_nHour = m_nMinute = m_nSecond = 0;
    const time_t seconds = static_cast<time_t>(m_time);
    struct tm fields;
    // tm_year counts from 1900, so a larger value would overflow the addition below.
    if (!gmtime_r(&seconds, &fields) || fields.tm_year > std::numeric_limits<int>::max() - 1900)
        return;
    m_bValid = true;
    m_nYear = fields.tm_year + 1900;
    m_nMonth = fields.tm_mon + 1;
    m_nDay = fields.tm_mday;
    m_nHour = fields.tm_hour;
    m_nMinute = fields.tm_min;
    m_nSecond = fields.tm_sec;
}
