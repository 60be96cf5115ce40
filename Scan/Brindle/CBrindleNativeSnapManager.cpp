#include "Scan/Brindle/CBrindleNativeSnapManager.h"

#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"

namespace
{
const uint32_t kWin32NotEnoughMemory = 8;
const uint32_t kWin32InvalidAddress = 1287;

// Loads the plug-in, calls the factory and keeps the library loaded for as long as the manager
// lives: the manager's deleter holds the library.
CZuError MakeManager(const char* pszFactory, std::shared_ptr<CBrindleNativeSnapManager>& ptrManager)
{
    ptrManager.reset();
    std::shared_ptr<CZuLibrary> ptrLibrary = std::make_shared<CZuLibrary>(false);
    const std::string strName = CZuLibrary::GetLibraryNameForName(CBrindleNativeSnapManager::kLibraryName);
    CZuError error = ptrLibrary->Load(strName, true);
    if (error.IsError())
        return error.Push(FXLOC);
    void* pAddress = nullptr;
    error = ptrLibrary->GetAddress(pszFactory, pAddress);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!pAddress)
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32InvalidAddress, "Entry [%s] of [%s] has no address", pszFactory,
                                       strName.c_str());
    CBrindleNativeSnapManager* pManager = reinterpret_cast<PFN_GetBrindleNativeSnapManager>(pAddress)();
    if (!pManager)
        return FXErrorUtil::ErrorWin32(FXLOC, kWin32NotEnoughMemory, "[%s] made no snapshot manager", pszFactory);
    ptrManager.reset(pManager, [ptrLibrary](CBrindleNativeSnapManager* p) { delete p; });
    return CZuError::Success();
}
}  // namespace

CZuError CBrindleNativeSnapManager::getInstance(std::shared_ptr<CBrindleNativeSnapManager>& ptrManager)
{
    return MakeManager(kNativeFactory, ptrManager);
}

CZuError CBrindleNativeSnapManager::getGpfsInstance(std::shared_ptr<CBrindleNativeSnapManager>& ptrManager)
{
    return MakeManager(kGpfsFactory, ptrManager);
}
