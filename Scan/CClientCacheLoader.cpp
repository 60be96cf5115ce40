#include "Scan/CClientCacheLoader.h"

#include "Base/CLogWriter.h"
#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Services/ICache.h"

namespace
{
const char* const kClientCacheLibrary = "QDClientCache";
const char* const kClientCacheEntry = "getCacheManagerInstance";
}  // namespace

CZuError CClientCacheLoader::Load(uint32_t uApplicationNumber, std::shared_ptr<ICache>& ptrCache)
{
    ptrCache.reset();
    CZuLibrary library(true);
    const std::string strName = CZuLibrary::GetLibraryNameForName(kClientCacheLibrary);
    CZuError error = library.Load(strName, false);
    if (error.IsError())
    {
        LOG(-1, "%s", error.AsString().c_str());
        library.Free();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to load %s.", strName.c_str());
    }
    void* pEntry = nullptr;
    error = library.GetAddress(kClientCacheEntry, pEntry);
    if (error.IsError() || !pEntry)
    {
        library.Free();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to find getInstance in %s.", strName.c_str());
    }
    ICacheManager* pManager = reinterpret_cast<PFN_GetCacheManagerInstance>(pEntry)();
    if (!pManager)
    {
        library.Free();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to get client cache manager object");
    }
    error = pManager->GetCache(uApplicationNumber, ptrCache);
    if (error.IsError())
    {
        ptrCache.reset();
        library.Free();
        return error.Push(FXLOC, "Unable to get client cache object");
    }
    if (!ptrCache)
    {
        library.Free();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to get client cache object");
    }
    return CZuError::Success();
}
