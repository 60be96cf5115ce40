/*
 * Wraps one volume's filter set, initializing it once under a lock; item tests do not take that
 * lock.
 */
#include "Scan/Unix/CStubbingFilterUnix.h"

CStubbingFilterUnix::CStubbingFilterUnix(const std::string& strVolume) : m_filters(strVolume) {}

CStubbingFilterUnix::~CStubbingFilterUnix() {}

CZuError CStubbingFilterUnix::Prepare()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bPrepared)
    {
        m_prepared = m_filters.Initialize();
        m_bPrepared = true;
    }
    // Pushes onto a copy, so repeated calls don't pile locations onto the stored error.
    if (m_prepared.IsError())
        return CZuError(m_prepared).Push(FXLOC);
    return CZuError::Success();
}

bool CStubbingFilterUnix::IsFiltered(const CItemPtr& ptrItem, std::string& strReason)
{
    return m_filters.IsFiltered(ptrItem, strReason);
}
