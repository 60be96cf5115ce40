/*
 * Loads the mount table anew for each query, finds the mount that holds the path and looks its
 * type up in a fixed list of names. The list, built on first use, serves all calls.
 */
#include "Platform/ScanEngine/skipFS.h"

#include <sys/sysmacros.h>

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/CMountInfoTable.h"

skipFS* skipFS::getInstance()
{
    static skipFS instance;
    return &instance;
}

const std::vector<std::string>& skipFS::SkippedTypes()
{
    static const std::vector<std::string> types = {
        "proc",   "sysfs",      "devpts",      "devtmpfs", "cgroup",     "cgroup2", "debugfs",
        "tracefs", "securityfs", "pstore",      "bpf",      "configfs",   "fusectl", "mqueue",
        "hugetlbfs", "binfmt_misc", "autofs",   "rpc_pipefs", "nsfs",     "efivarfs", "selinuxfs"};
    return types;
}

bool skipFS::IsSkippedType(const std::string& fsType)
{
    // Names are compared whole and by case, so "cgroup" does not cover "cgroup2"; each has its own
    // entry.
    const std::vector<std::string>& types = SkippedTypes();
    return std::find(types.begin(), types.end(), fsType) != types.end();
}

bool skipFS::GetFsType(const std::string& path, const struct stat& status, std::string& fsType, bool& bSkip) const
{
    fsType.clear();
    bSkip = false;
    CMountInfoTable table;
    const CZuError error = table.Load();
    if (error.IsError())
    {
        LOG(-1, "The file-system type of [%s] is not known: %s", path.c_str(), error.AsString(eErrorOutputText).c_str());
        return false;
    }
    const CMountInfoTable::Entry* entry =
        table.FindHolder(path, true, uint32_t(major(status.st_dev)), uint32_t(minor(status.st_dev)));
    // No matching mount is no error: the type stays empty and the folder is not marked as skipped.
    if (!entry)
        return true;
    fsType = entry->fsType;
    bSkip = IsSkippedType(fsType);
    return true;
}
