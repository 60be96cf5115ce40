/*
 * Tells whether an open descriptor lies on a file system of the kernel's own by comparing the
 * magic number from fstatfs with a fixed table. Only the tmpfs and ramfs numbers need a second
 * step, which finds the descriptor's mount in a freshly loaded mount table and takes the type from
 * there. Whatever cannot be determined is answered as held, with the type "?".
 */
#include "Platform/ScanEngine/CKernelFileSystem.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <cstdint>

#include "Base/CMountId.h"
#include "Base/CMountInfoTable.h"

namespace
{
struct SKind
{
    uint64_t magic;
    const char* name;
};

// Not all of them are in linux/magic.h; the kernel's numbers are fixed.
const SKind kKernelKinds[] = {
    {PROC_SUPER_MAGIC, "proc"},         {SYSFS_MAGIC, "sysfs"},          {DEVPTS_SUPER_MAGIC, "devpts"},
    {CGROUP_SUPER_MAGIC, "cgroup"},     {CGROUP2_SUPER_MAGIC, "cgroup2"}, {DEBUGFS_MAGIC, "debugfs"},
    {TRACEFS_MAGIC, "tracefs"},         {SECURITYFS_MAGIC, "securityfs"}, {BPF_FS_MAGIC, "bpf"},
    {0x62656570, "configfs"},           {EFIVARFS_MAGIC, "efivarfs"},    {PSTOREFS_MAGIC, "pstore"},
    {0x19800202, "mqueue"},             {HUGETLBFS_MAGIC, "hugetlbfs"},  {BINFMTFS_MAGIC, "binfmt_misc"},
    {NSFS_MAGIC, "nsfs"},               {SELINUX_MAGIC, "selinuxfs"},    {SMACK_MAGIC, "smackfs"},
    {0x65735543, "fusectl"},            {0x67596969, "rpc_pipefs"},      {AAFS_MAGIC, "apparmorfs"},
    {RDTGROUP_SUPER_MAGIC, "resctrl"},  {BINDERFS_SUPER_MAGIC, "binder"}, {USBDEVICE_SUPER_MAGIC, "usbfs"},
    {OPENPROM_SUPER_MAGIC, "openpromfs"}, {PIPEFS_MAGIC, "pipefs"},      {SOCKFS_MAGIC, "sockfs"},
    {ANON_INODE_FS_MAGIC, "anon_inodefs"},
};
}  // namespace

bool CKernelFileSystem::Holds(int fd, std::string& strType)
{
    strType.clear();
    struct statfs status;
    if (fstatfs(fd, &status) != 0)
    {
        strType = "?";
        return true;
    }
    // f_type is signed and only 32 bits wide on some platforms: without the mask a magic with its
    // top bit set, such as SELinux's 0xf97cff8c, would be sign-extended there and match no table
    // entry.
    const uint64_t magic = uint64_t(status.f_type) & 0xffffffffu;
    for (const SKind& kind : kKernelKinds)
        if (magic == kind.magic)
        {
            strType = kind.name;
            return true;
        }
    if (magic != TMPFS_MAGIC && magic != RAMFS_MAGIC)
        return false;
    // devtmpfs is a tmpfs (or ramfs) to fstatfs: its mount says what it is, found by its id, or
    // else by the device (each tmpfs has one of its own).
    uint64_t ullMount = 0;
    const bool bMount = CMountId::Of(fd, ullMount);
    // Filled only when there is no mount id; the lookup below reads it in that case alone.
    struct stat file;
    CMountInfoTable table;
    if ((!bMount && fstat(fd, &file) != 0) || table.Load().IsError())
    {
        strType = "?";
        return true;
    }
    for (const CMountInfoTable::Entry& entry : table.GetEntries())
        if (bMount ? entry.mountId == ullMount : (entry.major == major(file.st_dev) && entry.minor == minor(file.st_dev)))
        {
            // The first matching mount decides. An ordinary tmpfs is not the kernel's, and strType
            // stays empty for it.
            if (entry.fsType != "devtmpfs")
                return false;
            strType = entry.fsType;
            return true;
        }
    // A mount that the table does not list is treated like a failed lookup.
    strType = "?";
    return true;
}
