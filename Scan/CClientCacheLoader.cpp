/*
 * Obtains a client cache from a library loaded at run time, in a fixed chain: library, host
 * attachment, entry point, manager, cache. Each link needs the one before it, and a failure at any
 * of them frees the library and returns an error. On success the raw cache is wrapped in a
 * CClientCachePlugin, which owns it, and the library is left loaded.
 */
#include "Scan/CClientCacheLoader.h"

#include "Base/CLogWriter.h"
#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Platform/Services/ICache.h"
#include "Scan/CClientCachePlugin.h"

namespace
{
const char* const kClientCacheLibrary = "QDClientCache";
const char* const kClientCacheEntry = "getCacheManagerInstance";
}  // namespace

CZuError CClientCacheLoader::Load(uint32_t uApplicationNumber, std::shared_ptr<ICache>& ptrCache)
{
    // Cleared up front, so every failure leaves the caller with a null cache.
    ptrCache.reset();
    CZuLibrary library(true);
    const std::string strName = CZuLibrary::GetLibraryNameForName(kClientCacheLibrary);
    CZuError error = library.Load(strName, false);
    if (error.IsError())
    {
        LOG(-1, "%s", error.AsString().c_str());
        library.Free();
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, error, "Failed to load %s.", strName.c_str());
    }
    // Comes before any call into the library's own entry point, so the plug-in is attached to its
    // host by the time its code is asked for a manager.
    if ((error = CPluginHost::Attach(library)).IsError())
    {
        LOG(-1, "%s", error.AsString().c_str());
        library.Free();
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, error, "Failed to load %s.", strName.c_str());
    }
    void* pEntry = nullptr;
    error = library.GetAddress(kClientCacheEntry, pEntry);
    // A lookup that reports success but gives a null address is treated as a failure too, since
    // the address is called next.
    if (error.IsError() || !pEntry)
    {
        library.Free();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to find getInstance in %s.", strName.c_str());
    }
    IClientCacheManager* pManager = reinterpret_cast<PFN_GetClientCacheManager>(pEntry)();
    if (!pManager)
    {
        library.Free();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to get client cache manager object");
    }
    IClientCache* pCache = nullptr;
    error = CPluginHost::FromPluginError(pManager->GetCache(uApplicationNumber, pCache), FXLOC);
    if (error.IsError())
    {
        // The cache may have been set despite the error. It must be deleted before the library is
        // freed, because its destructor's code lives there; deleting null does nothing.
        delete pCache;
        library.Free();
        return error.Push(FXLOC, "Unable to get client cache object");
    }
    if (!pCache)
    {
        library.Free();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to get client cache object");
    }
    // The wrapper takes ownership of pCache. Free is not called on this path, since every later
    // call on the cache runs code in the library.
    ptrCache = std::make_shared<CClientCachePlugin>(pCache);
    return CZuError::Success();
}
