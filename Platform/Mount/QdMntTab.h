#pragma once
#include <list>
#include <string>

#include "Base/CZuError.h"

// The mount table: device, mount point and file-system type of every mounted file system. Read
// from the kernel's list of this process's mounts, or from a file of the same format named by the
// agent setting "sMountInfoFile" (section "FileSystemAgent"; tests and demonstrations), followed
// by the emulated volumes of the agent home (CVolumeEmulation), which act as file systems mounted
// after all others.
class QdMntTab
{
public:
    struct Entry
    {
        std::string device;
        std::string mountPoint;
        std::string fsType;
    };

    static const char* const kMountInfoFileSetting;

    QdMntTab();
    explicit QdMntTab(const std::string& mountInfoFile) : m_file(mountInfoFile) {}

    // Every mount, in the kernel's order, then the emulated volumes. A table or an emulation
    // fixture that cannot be read is an error.
    CZuError getAll(std::list<Entry>& entries) const;
    // The mount the path lies on (the longest mount point at or above it); false when none.
    bool find(const std::string& path, Entry& entry) const;
    // The entry of the list that holds the path: the longest mount point at or above it, the
    // later one of equal mount points (the one mounted last); null when none.
    static const Entry* find(const std::list<Entry>& entries, const std::string& path);

private:
    std::string m_file;
};
