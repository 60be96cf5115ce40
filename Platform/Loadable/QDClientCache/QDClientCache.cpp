// The client-cache library stand-in, built as "libQDClientCache.so" and loaded by name at run
// time. The entries of a subclient's cache are kept in the agent home,
// "<home>/ClientCache/<subclient>.cache", one "<entry> <value>" line each (decimal), written whole
// (a temporary file renamed) at every change, so they outlive the job and the process; a missing
// file is an empty cache. Every
// stored value is journaled for the job the process works for
// ("ClientCache::SetValue <subclient> <entry> <value>"). The library takes the journal and the
// file helpers from the agent's host table (Platform/Loadable/Interface).
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "Base/FXWin32Error.h"
#include "Platform/Loadable/Interface/ClientCache.h"
#include "Platform/Loadable/Interface/PluginSide.h"

using PluginSide::Host;

SKERRO_PLUGIN_DEFINE_INIT()

namespace
{
// The mode of a cache file (the agent's work files' own).
const uint32_t kCacheFileMode = 0640;

std::string CacheFolder()
{
    return Host().HomeRoot() + "/ClientCache";
}

// The decimal number text[pos, end) when it is one of at most limit.
bool ParseDecimal(const std::string& text, size_t pos, size_t end, uint64_t limit, uint64_t& value)
{
    if (pos >= end || end > text.size())
        return false;
    uint64_t result = 0;
    for (; pos < end; ++pos)
    {
        if (text[pos] < '0' || text[pos] > '9')
            return false;
        const uint64_t digit = uint64_t(text[pos] - '0');
        if (digit > limit || result > (limit - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

std::string CacheFile(uint32_t uSubclientId)
{
    return CacheFolder() + "/" + std::to_string(uSubclientId) + ".cache";
}

// The entries of a cache file; a missing file is an empty cache, a line that is not two decimal
// numbers is left out (logged). A file that exists but cannot be read is an error: its entries
// are not taken for none, so a change is never written over them.
SPluginError LoadEntries(const std::string& path, std::map<uint32_t, uint64_t>& values)
{
    values.clear();
    std::string text;
    SPluginError error = Host().ReadSmallFile(path, text);
    if (error.IsError())
    {
        if (error.kind == SPluginError::eWin32 && error.number == FXWin32::kFileNotFound)
            return SPluginError::Success();
        return error.Push("Client cache [" + path + "] cannot be read");
    }
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const size_t blank = line.find(' ');
        uint64_t item = 0, value = 0;
        if (blank == std::string::npos || !ParseDecimal(line, 0, blank, UINT32_MAX, item) ||
            !ParseDecimal(line, blank + 1, line.size(), UINT64_MAX, value))
        {
            Host().Log(-1, "Client cache [" + path + "]: line [" + line + "] left out");
            continue;
        }
        values[uint32_t(item)] = value;
    }
    return SPluginError::Success();
}

// The entries are read from the file at every access, so every cache object of a subclient sees
// the values last written. Changes are serialised within the process; the agent runs one job of a
// subclient at a time.
std::mutex g_fileLock;

class CStandInCache : public IClientCache
{
public:
    CStandInCache(uint32_t uSubclientId, const std::string& strFile) : m_uSubclientId(uSubclientId), m_strFile(strFile)
    {
    }

    SPluginError GetValue(uint32_t uItem, uint64_t& ullValue) override
    {
        std::lock_guard<std::mutex> guard(g_fileLock);
        std::map<uint32_t, uint64_t> values;
        SPluginError error = LoadEntries(m_strFile, values);
        if (error.IsError())
            return error;
        auto it = values.find(uItem);
        if (it == values.end())
            return SPluginError::Win32(FXWin32::kNotFound, "No value in cache entry " + std::to_string(uItem));
        ullValue = it->second;
        return SPluginError::Success();
    }

    SPluginError SetValue(uint32_t uItem, uint64_t ullValue) override
    {
        SPluginError error;
        {
            std::lock_guard<std::mutex> guard(g_fileLock);
            std::map<uint32_t, uint64_t> values;
            error = LoadEntries(m_strFile, values);
            if (!error.IsError())
            {
                values[uItem] = ullValue;
                std::string text;
                for (const auto& entry : values)
                    text += std::to_string(entry.first) + " " + std::to_string(entry.second) + "\n";
                error = Host().EnsureFolder(CacheFolder());
                if (!error.IsError())
                    error = Host().WriteWholeFile(m_strFile, text, kCacheFileMode);
            }
        }
        Host().RecordCall(Host().CurrentJobId(), "ClientCache::SetValue",
                          std::to_string(m_uSubclientId) + " " + std::to_string(uItem) + " " + std::to_string(ullValue), nullptr,
                          nullptr);
        if (error.IsError())
            return error.Push("Client cache entry " + std::to_string(uItem) + " could not be kept in [" + m_strFile + "]");
        return SPluginError::Success();
    }

private:
    const uint32_t m_uSubclientId;
    const std::string m_strFile;
};

class CStandInCacheManager : public IClientCacheManager
{
public:
    SPluginError GetCache(uint32_t uSubclientId, IClientCache*& pCache) override
    {
        pCache = new (std::nothrow) CStandInCache(uSubclientId, CacheFile(uSubclientId));
        if (!pCache)
            return SPluginError::Win32(FXWin32::kNotEnoughMemory, "No memory for the client cache");
        return SPluginError::Success();
    }
};
} // namespace

SKERRO_PLUGIN_EXPORT IClientCacheManager* getCacheManagerInstance()
{
    static CStandInCacheManager manager;
    return &manager;
}
