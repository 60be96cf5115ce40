#pragma once
#include <cstdint>
#include <string>

// One snapped volume as the snapshot backup manager reports it: the source path, the path its
// snapshot is mounted on, the snapshot's mount options (a value beginning with "zfs:" names a zfs
// volume) and the volume flags (0x1 raw device, 0x2 block device).
class SMVolumeInfo
{
public:
    SMVolumeInfo() {}
    SMVolumeInfo(const std::string& strSource, const std::string& strMount, const std::string& strOptions, uint32_t uFlags)
        : m_strSourcePath(strSource), m_strMountPath(strMount), m_strMountOptions(strOptions), m_uVolumeFlags(uFlags)
    {
    }

    const std::string& getSourcePath() const { return m_strSourcePath; }
    const std::string& getMountPath() const { return m_strMountPath; }
    const std::string& getMountOptions() const { return m_strMountOptions; }
    uint32_t getVolumeFlags() const { return m_uVolumeFlags; }

private:
    std::string m_strSourcePath;
    std::string m_strMountPath;
    std::string m_strMountOptions;
    uint32_t m_uVolumeFlags = 0;
};
