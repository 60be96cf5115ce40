// The client-cache library stand-in, built as "libQDClientCache.so" and loaded by name at run
// time. The entries of a subclient's cache are kept in the agent home,
// "<home>/ClientCache/<subclient>.cache", one "<entry> <value>" line each (decimal), written whole
// (a temporary file renamed) at every change, so they outlive the job and the process; a missing
// file is an empty cache. Every
// stored value is journaled for the job the process works for
// ("ClientCache::SetValue <subclient> <entry> <value>"). The library takes the journal and the
// file helpers from the program that loads it, so only programs that export their symbols can
// load it.
#include <map>
#include <mutex>
#include <string>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/Services/ICache.h"

namespace
{
std::string CacheFolder()
{
    return CAgentHome::Root() + "/ClientCache";
}

std::string CacheFile(uint32_t uSubclientId)
{
    return CacheFolder() + "/" + std::to_string(uSubclientId) + ".cache";
}

// The entries of a cache file; a missing file is an empty cache, a line that is not two decimal
// numbers is left out (logged). A file that exists but cannot be read is an error: its entries
// are not taken for none, so a change is never written over them.
CZuError LoadEntries(const std::string& path, std::map<uint32_t, uint64_t>& values)
{
    values.clear();
    std::string text;
    CZuError error = FXFile::ReadWholeFile(path, text, FXFile::eReadSmallFile);
    if (error.IsError())
    {
        if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            return CZuError::Success();
        return error.Push(FXLOC, "Client cache [%s] cannot be read", path.c_str());
    }
    for (const std::string& line : FXString::Split(text, "\n", FXString::kSplitSkipEmpty))
    {
        const size_t blank = line.find(' ');
        uint64_t item = 0, value = 0;
        if (blank == std::string::npos || !FXString::ParseDigits(line, 0, blank, 10, UINT32_MAX, item) ||
            !FXString::ParseDigits(line, blank + 1, line.size(), 10, UINT64_MAX, value))
        {
            LOG(-1, "Client cache [%s]: line [%s] left out", path.c_str(), line.c_str());
            continue;
        }
        values[uint32_t(item)] = value;
    }
    return CZuError::Success();
}

// The entries are read from the file at every access, so every cache object of a subclient sees
// the values last written. Changes are serialised within the process; the agent runs one job of a
// subclient at a time.
std::mutex g_fileLock;

class CStandInCache : public ICache
{
public:
    CStandInCache(uint32_t uSubclientId, const std::string& strFile) : m_uSubclientId(uSubclientId), m_strFile(strFile)
    {
    }

    CZuError GetValue(uint32_t uItem, uint64_t& ullValue) override
    {
        std::lock_guard<std::mutex> guard(g_fileLock);
        std::map<uint32_t, uint64_t> values;
        CZuError error = LoadEntries(m_strFile, values);
        if (error.IsError())
            return error.Push(FXLOC);
        auto it = values.find(uItem);
        if (it == values.end())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No value in cache entry %u", uItem);
        ullValue = it->second;
        return CZuError::Success();
    }

    CZuError SetValue(uint32_t uItem, uint64_t ullValue) override
    {
        CZuError error;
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
                error = CAgentHome::EnsureFolder(CacheFolder());
                if (!error.IsError())
                    error = CAtomicFileWriter::WriteWholeFile(m_strFile, text);
            }
        }
        CJobJournal::RecordCall(CJobJournal::GetCurrentJobId(), "ClientCache::SetValue",
                                std::to_string(m_uSubclientId) + " " + std::to_string(uItem) + " " +
                                    std::to_string(ullValue));
        if (error.IsError())
            return error.Push(FXLOC, "Client cache entry %u could not be kept in [%s]", uItem, m_strFile.c_str());
        return CZuError::Success();
    }

private:
    const uint32_t m_uSubclientId;
    const std::string m_strFile;
};

class CStandInCacheManager : public ICacheManager
{
public:
    CZuError GetCache(uint32_t uSubclientId, std::shared_ptr<ICache>& ptrCache) override
    {
        ptrCache = std::make_shared<CStandInCache>(uSubclientId, CacheFile(uSubclientId));
        return CZuError::Success();
    }
};
} // namespace

extern "C" __attribute__((visibility("default"))) ICacheManager* getCacheManagerInstance()
{
    static CStandInCacheManager manager;
    return &manager;
}
