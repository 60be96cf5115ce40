#pragma once
#include <memory>
#include <string>

#include "Base/CTimeCounter.h"
#include "Base/CZuError.h"

// The process-wide set of the scan's step timers. The file-system job installs one during its
// configuration and calls its initialising operation once; costly steps add their time to the
// counter of their type (a null counter switches the timing off); the cleanup logs them all.
class CScanPerformanceCounter
{
public:
    enum ECounterType
    {
        eBackupTypeEvaluation = 0,
        eSubclientContent,
        eSnapDiffProcessing,
        eAnalyticsSend,
        eStubIdentification,
        eTrueUpDeletedItems,
        eDirChangeLookup,  // 6: look-ups of the current dir-change image
        eDirChangeCompare, // 7: comparisons of dir-change images
        eMultiStreamExtentSplit,  // 8: the extent pass of the collect-file split
        eAnalyticsInformation,    // 9: gathering an index document's information
        eCounterTypeCount
    };

    CScanPerformanceCounter();
    virtual ~CScanPerformanceCounter();
    // Called once right after installation: names and clears every counter.
    virtual CZuError Initialize();

    // The counter of a type; null for an unknown type or before Initialize.
    CTimeCounter* GetCounter(int type);

    static std::shared_ptr<CScanPerformanceCounter> GetInstance();
    // The counter of a type in the installed set; null (timing off) when none is installed.
    static CTimeCounter* CounterOf(int type);
    static void SetInstance(std::shared_ptr<CScanPerformanceCounter> instance);
    // Logs every counter of the installed set (nothing when none is installed); clears them
    // afterwards when asked.
    static void LogAllPerformanceCounters(bool bReset);

private:
    std::unique_ptr<CTimeCounter> m_counters[eCounterTypeCount];
};

typedef std::shared_ptr<CScanPerformanceCounter> CScanPerformanceCounterPtr;
