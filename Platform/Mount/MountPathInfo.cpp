/*
 * Keeps one process-wide list of mount points behind a mutex: lookups walk it under the lock, and
 * a new list replaces it whole under the same lock, so readers never see a mixture.
 */
#include "Platform/Mount/MountPathInfo.h"

#include <mutex>

#include "Base/FXPath.h"

namespace
{
std::mutex g_staleLock;
std::list<std::string>& StaleList()
{
    static std::list<std::string> list;
    return list;
}
}  // namespace

bool MountPathInfo::CheckInStaleFSList(const std::string& strPath)
{
    std::lock_guard<std::mutex> guard(g_staleLock);
    for (const std::string& strMountPoint : StaleList())
    {
        if (FXPath::IsAncestorOf(strMountPoint, strPath, true))
            return true;
    }
    return false;
}

void MountPathInfo::SetStaleFSList(const std::list<std::string>& listMountPoints)
{
    std::lock_guard<std::mutex> guard(g_staleLock);
    StaleList() = listMountPoints;
}
