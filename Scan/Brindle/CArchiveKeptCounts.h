#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

// Regular files an archive evaluator examined and did not select, counted per reason, so that a
// person can see why the files a job left in place stayed. One counter per reason; the scan threads
// add to them concurrently without a lock.
class CArchiveKeptCounts
{
public:
    enum EReason
    {
        eQuotaMet,
        ePathTooLong,
        eMissing,
        eSmallerThanBlock,
        eFiltered,
        eMandatoryLock,
        eAccessedRecently,
        eModifiedRecently,
        eAgeRuleNotSet,
        eSizeRule,
        eExtension,
        eStateUnknown,
        eOpen,
        eStub,
        eReachedAgain,
        eOthersThroughLink,
        eReasonCount
    };

    CArchiveKeptCounts();

    // One more file kept for the reason.
    void Add(EReason eReason) { m_counts[eReason].fetch_add(1, std::memory_order_relaxed); }
    int64_t Count(EReason eReason) const { return m_counts[eReason].load(std::memory_order_relaxed); }
    // The reasons with a count above 0, by their text.
    std::map<std::string, int64_t> NonZero() const;
    // Adds these counts to the map of reason texts (the totals of several volumes).
    void AddTo(std::map<std::string, int64_t>& totals) const;

    static const char* ReasonText(EReason eReason);

private:
    std::array<std::atomic<int64_t>, eReasonCount> m_counts;
};
