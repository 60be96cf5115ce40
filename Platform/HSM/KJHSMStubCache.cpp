#include "Platform/HSM/KJHSMStubCache.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"

std::string KJHSMStubCache::EntryName(const std::string& root, dev_t device, ino_t inode)
{
    std::string name = root;
    FXPath::Append(name, FXErrorUtil::Format("%llx", (unsigned long long)device), 0);
    FXPath::Append(name, std::to_string((unsigned long long)inode), 0);
    return name;
}

std::string getCacheFname(const std::string& /*sourcePath*/, const struct stat& status, const std::string& cacheRoot)
{
    if (cacheRoot.empty())
        return std::string();
    const std::string name = KJHSMStubCache::EntryName(cacheRoot, status.st_dev, status.st_ino);
    struct stat entry;
    if (lstat(name.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return std::string();
    return name;
}

bool getStubCacheInfo(const std::string& /*clientName*/, bool* pEnabled, std::string* pRoot)
{
    if (QDPlatformInfo::CheckSettingsFile().IsError())
        return false;
    QDPlatformInfo settings;
    std::string root;
    settings.getString(KJHSMLowLevelCtx::kSettingsSection, KJHSMStubCache::kRootSetting, root);
    if (pEnabled)
        *pEnabled = !root.empty();
    if (pRoot)
        *pRoot = root;
    return true;
}
