/*
 * Makes both kinds of snapshot manager along one path: the two entry points differ only in the
 * factory name they give to MakeManager, which hands the work to MakeFromPluginFactory.
 */
#include "Scan/Brindle/CBrindleNativeSnapManager.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/PluginHost/CPluginFactory.h"
#include "Scan/Brindle/CNativeSnapManagerPlugin.h"

namespace
{
CZuError MakeManager(const char* pszFactory, std::shared_ptr<CBrindleNativeSnapManager>& ptrManager)
{
    const std::string strName = CZuLibrary::GetLibraryNameForName(CBrindleNativeSnapManager::kLibraryName);
    // The two failure texts are formatted before the call, so they are built even when it
    // succeeds; they name the factory that was asked for.
    return MakeFromPluginFactory<INativeSnapManager, CNativeSnapManagerPlugin>(
        strName, pszFactory, FXWin32::kInvalidAddress,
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
