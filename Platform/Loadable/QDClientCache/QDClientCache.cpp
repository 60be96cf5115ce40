// The client-cache library stand-in, built as "libQDClientCache.so" and loaded by name at run
// time. Values live in the process; every stored value is journaled for the job the process
// works for ("ClientCache::SetValue <subclient> <item> <value>"). The library takes the journal
// from the program that loads it, so only programs that export their symbols can load it.
#include <map>
#include <mutex>

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/Services/ICache.h"

namespace
{
class CStandInCache : public ICache
{
public:
    explicit CStandInCache(uint32_t uSubclientId) : m_uSubclientId(uSubclientId) {}

    CZuError GetValue(uint32_t uItem, uint64_t& ullValue) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_values.find(uItem);
        if (it == m_values.end())
            return FXErrorUtil::ErrorWin32(FXLOC, 1168, "No value in cache entry %u", uItem);
        ullValue = it->second;
        return CZuError::Success();
    }

    CZuError SetValue(uint32_t uItem, uint64_t ullValue) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_values[uItem] = ullValue;
        }
        CJobJournal::RecordCall(CJobJournal::GetCurrentJobId(), "ClientCache::SetValue",
                                std::to_string(m_uSubclientId) + " " + std::to_string(uItem) + " " +
                                    std::to_string(ullValue));
        return CZuError::Success();
    }

private:
    const uint32_t m_uSubclientId;
    std::mutex m_lock;
    std::map<uint32_t, uint64_t> m_values;
};

class CStandInCacheManager : public ICacheManager
{
public:
    CZuError GetCache(uint32_t uSubclientId, std::shared_ptr<ICache>& ptrCache) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::shared_ptr<ICache>& ptrEntry = m_caches[uSubclientId];
        if (!ptrEntry)
            ptrEntry = std::make_shared<CStandInCache>(uSubclientId);
        ptrCache = ptrEntry;
        return CZuError::Success();
    }

private:
    std::mutex m_lock;
    std::map<uint32_t, std::shared_ptr<ICache>> m_caches;
};
} // namespace

extern "C" __attribute__((visibility("default"))) ICacheManager* getCacheManagerInstance()
{
    static CStandInCacheManager manager;
    return &manager;
}
