/*
 * Keeps one timer per volume name, created on first request, in a set that can be installed
 * process-wide. Two locks are involved: g_instanceLock guards the installed pointer and m_lock
 * guards the map of one set.
 */
#include "Platform/ScanEngine/CScanVolumePerformanceCounter.h"

#include "Base/CLogWriter.h"

namespace
{
std::mutex g_instanceLock;
std::shared_ptr<CScanVolumePerformanceCounter> g_instance;
}  // namespace

CScanVolumePerformanceCounter::CScanVolumePerformanceCounter() {}

CScanVolumePerformanceCounter::~CScanVolumePerformanceCounter() {}

CTimeCounter* CScanVolumePerformanceCounter::GetCounter(const std::string& strVolume)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Indexing inserts an empty entry for a new volume, filled just below. The timer lives on the
    // heap, so its address stays valid while the map grows.
    std::unique_ptr<CTimeCounter>& counter = m_counters[strVolume];
    if (!counter)
        counter.reset(new CTimeCounter(strVolume));
    return counter.get();
}

void CScanVolumePerformanceCounter::LogAllThreadPerformanceCounters(bool bReset)
{
    // Held for the whole loop, so GetCounter cannot insert a volume during the iteration.
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_counters)
    {
        LOG(0, "Volume performance counter [%s]: %s", entry.first.c_str(), entry.second->AsString().c_str());
        if (bReset)
            entry.second->Reset();
    }
}

std::shared_ptr<CScanVolumePerformanceCounter> CScanVolumePerformanceCounter::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    return g_instance;
}

void CScanVolumePerformanceCounter::SetInstance(std::shared_ptr<CScanVolumePerformanceCounter> instance)
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    g_instance = instance;
}
