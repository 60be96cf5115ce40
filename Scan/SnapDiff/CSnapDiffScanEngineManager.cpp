/*
 * Gives out SnapDiff scan engines made by an engine library that is loaded on first use.
 * getInstance turns the library name into a file name and leaves the work to getInstanceFrom,
 * which finds the entry point, calls it and wraps the result in a CSnapDiffPluginEngine. The entry
 * point and the load count are shared by the whole process, so after one successful load the file
 * name passed in no longer matters.
 */
#include "Scan/SnapDiff/CSnapDiffScanEngineManager.h"

#include <atomic>
#include <mutex>

#include "Base/CLogWriter.h"
#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Scan/SnapDiff/CSnapDiffPluginEngine.h"

namespace
{
// The entry is looked up on the job's thread; the lock keeps a second caller from loading again.
std::mutex g_entryLock;
// Atomic because GetLoadCount reads it without taking g_entryLock.
std::atomic<unsigned> g_loadCount{0};
}  // namespace

PFN_GetSnapDiffScanEngine CSnapDiffScanEngineManager::m_pfnGetSnapDiffEngine = nullptr;

CSnapDiffScanEngineManager::CSnapDiffScanEngineManager() {}

CSnapDiffScanEngineManager::~CSnapDiffScanEngineManager() {}

CZuError CSnapDiffScanEngineManager::ValidateSnapDiffSnapInfo(bool&, bool&, uint64_t&)
{
    return CZuError::Success();
}

CZuError CSnapDiffScanEngineManager::GetSecondarySnapInfo(SnapDiffMetadataMap&, NetAppSecondarySnapInfo&, int64_t)
{
    return CZuError::Success();
}

unsigned CSnapDiffScanEngineManager::GetLoadCount()
{
    return g_loadCount.load();
}

CZuError CSnapDiffScanEngineManager::getInstance(std::shared_ptr<CScanEngine>& ptrEngine)
{
    CZuError error = getInstanceFrom(CZuLibrary::GetLibraryNameForName(kLibraryName), ptrEngine);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSnapDiffScanEngineManager::getInstanceFrom(const std::string& strLibraryFile, std::shared_ptr<CScanEngine>& ptrEngine)
{
    // Cleared first, so a caller that gets an error never keeps an engine from an earlier call.
    ptrEngine.reset();
    PFN_GetSnapDiffScanEngine pfnEntry = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_entryLock);
        if (!m_pfnGetSnapDiffEngine)
        {
            // Kept loaded for the rest of the process: the stored entry point stays valid.
            CZuLibrary library(true);
            CZuError error = library.Load(strLibraryFile, true);
            if (error.IsError())
                return error.Push(FXLOC);
            if ((error = CPluginHost::Attach(library)).IsError())
                return error.Push(FXLOC);
            void* pAddress = nullptr;
            error = library.GetAddress(kEntry, pAddress);
            if (error.IsError())
                return error.Push(FXLOC);
            if (!pAddress)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "GetAddress return SUCCESS but function handle is NULL");
            // Stored only after every step has passed: a failure leaves it null, and the next call
            // tries the load again.
            m_pfnGetSnapDiffEngine = reinterpret_cast<PFN_GetSnapDiffScanEngine>(pAddress);
            ++g_loadCount;
            LOG(0, "Loaded the SnapDiff engine library [%s]", library.GetPath().c_str());
        }
        // Copied under the lock so that the entry itself can be called after the lock is released.
        pfnEntry = m_pfnGetSnapDiffEngine;
    }
    ISnapDiffEngine* pEngine = pfnEntry();
    if (!pEngine)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotEnoughMemory);
    ptrEngine = std::make_shared<CSnapDiffPluginEngine>(pEngine);
    return CZuError::Success();
}
