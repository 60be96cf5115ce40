#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CTimeCounter.h"

// The process-wide per-volume timers of the scan threads: one counter per source volume, made on
// first request. Thread-safe. The cleanup logs them all.
class CScanVolumePerformanceCounter
{
public:
    CScanVolumePerformanceCounter();
    virtual ~CScanVolumePerformanceCounter();

    // The counter of a volume (made on first request; never null).
    CTimeCounter* GetCounter(const std::string& strVolume);
    // Logs every volume's counter; clears them afterwards when asked.
    void LogAllThreadPerformanceCounters(bool bReset);

    static std::shared_ptr<CScanVolumePerformanceCounter> GetInstance();
    static void SetInstance(std::shared_ptr<CScanVolumePerformanceCounter> instance);

private:
    std::mutex m_lock;
    std::map<std::string, std::unique_ptr<CTimeCounter>> m_counters;
};

typedef std::shared_ptr<CScanVolumePerformanceCounter> CScanVolumePerformanceCounterPtr;
