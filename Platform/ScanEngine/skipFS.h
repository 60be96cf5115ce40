#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

// The file-system type classifier of the scan: names the type of the file system that holds a
// folder (from the process's mount table, /proc/self/mountinfo, matched by device numbers) and
// tells whether folders of that type are left out of a backup.
//
// Skipped types (kernel and pseudo file systems that hold no user data): proc, sysfs, devpts,
// devtmpfs, cgroup, cgroup2, debugfs, tracefs, securityfs, pstore, bpf, configfs, fusectl,
// mqueue, hugetlbfs, binfmt_misc, autofs, rpc_pipefs, nsfs, efivarfs, selinuxfs.
// Thread-safe (the table is read at each call).
class skipFS
{
public:
    static skipFS* getInstance();
    // The type name of the file system holding the path (empty when the table does not say) and
    // whether that type is skipped. False when the mount table cannot be read.
    bool GetFsType(const std::string& path, const struct stat& status, std::string& fsType, bool& bSkip) const;
    static bool IsSkippedType(const std::string& fsType);
    static const std::vector<std::string>& SkippedTypes();
};
