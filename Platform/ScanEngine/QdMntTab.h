#pragma once
#include <list>
#include <string>

#include "Base/CZuError.h"

// The mount table: device, mount point and file-system type of every mounted file system. Read
// from the kernel's list of this process's mounts, or from a file of the same format named by the
// agent setting "sMountInfoFile" (section "FileSystemAgent"; tests and demonstrations).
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

    // Every mount, in the kernel's order.
    CZuError getAll(std::list<Entry>& entries) const;
    // The mount the path lies on (the longest mount point at or above it); false when none.
    bool find(const std::string& path, Entry& entry) const;

private:
    std::string m_file;
};
