/*
 * Holds one timer per scan step in a set that is installed process-wide through SetInstance.
 * Callers reach a timer through CounterOf and must accept null, which they get when no set is
 * installed, the type is out of range or Initialize has not run. The lock guards only the pointer
 * to the installed set, not the timers in it.
 */
#include "Platform/ScanEngine/CScanPerformanceCounter.h"

#include <mutex>

#include "Base/CLogWriter.h"

namespace
{
std::mutex g_instanceLock;
std::shared_ptr<CScanPerformanceCounter> g_instance;

// Indexed by ECounterType, so the order must match the enum; an enumerator added without a name
// here would leave a null entry at the end.
const char* const kCounterNames[CScanPerformanceCounter::eCounterTypeCount] = {
    "BackupTypeEvaluation", "SubclientContent", "SnapDiffProcessing",
    "AnalyticsSend",        "StubIdentification", "TrueUpDeletedItems",
    "DirChangeLookup",      "DirChangeCompare",   "MultiStreamExtentSplit",
    "AnalyticsInformation"};
}  // namespace

CScanPerformanceCounter::CScanPerformanceCounter() {}

CScanPerformanceCounter::~CScanPerformanceCounter() {}

CZuError CScanPerformanceCounter::Initialize()
{
    // A second call replaces the timers, which invalidates pointers GetCounter returned earlier.
    for (int type = 0; type < eCounterTypeCount; ++type)
        m_counters[type].reset(new CTimeCounter(kCounterNames[type]));
    return CZuError::Success();
}

CTimeCounter* CScanPerformanceCounter::GetCounter(int type)
{
    if (type < 0 || type >= eCounterTypeCount)
        return nullptr;
    return m_counters[type].get();
}

std::shared_ptr<CScanPerformanceCounter> CScanPerformanceCounter::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    return g_instance;
}

void CScanPerformanceCounter::SetInstance(std::shared_ptr<CScanPerformanceCounter> instance)
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    g_instance = instance;
}

void CScanPerformanceCounter::LogAllPerformanceCounters(bool bReset)
{
    // This reference keeps the set alive through the loop even if SetInstance swaps it meanwhile.
    std::shared_ptr<CScanPerformanceCounter> instance = GetInstance();
    if (!instance)
        return;
    for (int type = 0; type < eCounterTypeCount; ++type)
    {
        CTimeCounter* counter = instance->GetCounter(type);
        if (!counter)
            continue;
        LOG(0, "Performance counter [%s]: %s", counter->GetName().c_str(), counter->AsString().c_str());
        if (bReset)
            counter->Reset();
    }
}

CTimeCounter* CScanPerformanceCounter::CounterOf(int type)
{
    std::shared_ptr<CScanPerformanceCounter> ptrCounters = GetInstance();
    return ptrCounters ? ptrCounters->GetCounter(type) : nullptr;
}
