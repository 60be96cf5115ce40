/*
 * Turns the per-reason counters into a map keyed by reason text, either fresh or added onto totals
 * the caller already holds. The text is the key, so two reasons given the same wording would merge
 * into one sum.
 */
#include "Scan/Brindle/CArchiveKeptCounts.h"

CArchiveKeptCounts::CArchiveKeptCounts()
{
    // Before C++20 a default-constructed atomic holds no defined value, so each counter is set
    // explicitly.
    for (std::atomic<int64_t>& count : m_counts)
        count.store(0);
}

const char* CArchiveKeptCounts::ReasonText(EReason eReason)
{
    switch (eReason)
    {
    case eQuotaMet: return "enough space freed already";
    case ePathTooLong: return "path too long";
    case eMissing: return "no longer exists";
    case eSmallerThanBlock: return "smaller than a block";
    case eFiltered: return "left out by the stub filters (the built-in folders such as /tmp, sSTUB_PRUNE_PATTERNS; sSTUB_PRUNE_EXCEPTIONS lets paths in)";
    case eMandatoryLock: return "locked";
    case eAccessedRecently: return "accessed too recently";
    case eModifiedRecently: return "modified too recently";
    case eAgeRuleNotSet: return "no age rule set";
    case eSizeRule: return "size outside the rule";
    case eExtension: return "file type not selected";
    case eStateUnknown: return "state cannot be told";
    case eOpen: return "open";
    case eStub: return "stub";
    case eReachedAgain: return "reached before through another path";
    case eOthersThroughLink: return "reached through a user's symbolic link, not that user's to remove";
    // The array bound is no reason; it leaves the switch and gets the fallback text.
    case eReasonCount: break;
    }
    return "other";
}

std::map<std::string, int64_t> CArchiveKeptCounts::NonZero() const
{
    std::map<std::string, int64_t> counts;
    AddTo(counts);
    return counts;
}

void CArchiveKeptCounts::AddTo(std::map<std::string, int64_t>& totals) const
{
    for (int n = 0; n < eReasonCount; ++n)
    {
        // Read once, so the test and the sum use the same number while scan threads keep adding.
        const int64_t llCount = Count(EReason(n));
        // A missing key starts at 0: 2 already under "open" plus 3 here gives 5.
        if (llCount > 0)
            totals[ReasonText(EReason(n))] += llCount;
    }
}
