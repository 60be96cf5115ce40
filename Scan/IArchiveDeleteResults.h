#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "Base/CZuError.h"
#include "Scan/Brindle/CScanStatsCache.h"

// What the phase's report and summary read of an archive-and-delete job (type 55) after its
// scan. The archiving component's callback implements it, so that the scan core reads the job's
// results without depending on that component.
class IArchiveDeleteResults
{
public:
    virtual ~IArchiveDeleteResults() = default;

    // Whether the job got as far as its guard (a refused job deleted nothing and has no record).
    virtual bool HasDeleteGuard() const = 0;
    // The totals of the delete logs.
    virtual CZuError GetStats(CScanStatsCachePtr& ptrStats) = 0;
    // Regular files examined; removals that failed and the first failure's text; files kept, by
    // reason.
    virtual long long GetCheckedFiles() const = 0;
    virtual long long GetFailedRemovals() const = 0;
    virtual std::string GetFirstRemovalFailure() const = 0;
    virtual std::map<std::string, int64_t> GetKeptCounts() const = 0;
};
