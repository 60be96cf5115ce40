#include "Scan/Brindle/CBrindleNativeSnapManager.h"

#include "Base/FXErrorUtil.h"
#include "Platform/PluginHost/CPluginFactory.h"
#include "Scan/Brindle/CNativeSnapManagerPlugin.h"

namespace
{
const uint32_t kWin32InvalidAddress = 1287;

CZuError MakeManager(const char* pszFactory, std::shared_ptr<CBrindleNativeSnapManager>& ptrManager)
{
    const std::string strName = CZuLibrary::GetLibraryNameForName(CBrindleNativeSnapManager::kLibraryName);
    return MakeFromPluginFactory<INativeSnapManager, CNativeSnapManagerPlugin>(
        strName, pszFactory, kWin32InvalidAddress,
        FXErrorUtil::Format("Entry [%s] of [%s] has no address", pszFactory, strName.c_str()),
        FXErrorUtil::Format("[%s] made no snapshot manager", pszFactory), ptrManager);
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
