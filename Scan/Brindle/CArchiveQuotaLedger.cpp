#include "Scan/Brindle/CArchiveQuotaLedger.h"

CArchiveQuotaLedger::ETake CArchiveQuotaLedger::Take(const struct stat* pStatus, int64_t llShare)
{
    if (llShare < 0)
        llShare = 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const int64_t llRemaining = m_llRemaining.load();
    if (llRemaining < 1)
        return eMet;
    if (pStatus)
    {
        if (!m_taken.insert(SKey{uint64_t(pStatus->st_dev), uint64_t(pStatus->st_ino)}).second)
            return pStatus->st_nlink > 1 ? eOtherName : eReachedAgain;
    }
    m_llRemaining.store(llRemaining - llShare);
    return eTaken;
}
