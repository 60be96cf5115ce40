#pragma once
#include <string>

#include "CLoopDevice.h"

// A file system (ext4) in an image on a loop device, mounted at a folder; unmounted (and detached)
// with the object. Mounted again after Unmount it comes back on the first free loop device: with
// another one held meanwhile (CLoopDevice), on another device number, as after a reboot that
// numbers the disks otherwise.
class CLoopVolume
{
public:
    CLoopVolume(const std::string& image, const std::string& mountPoint) : m_image(image), m_mountPoint(mountPoint) {}
    CLoopVolume(const CLoopVolume&) = delete;
    CLoopVolume& operator=(const CLoopVolume&) = delete;
    ~CLoopVolume() { Unmount(); }

    bool Make(size_t megabytes);
    bool Mount();
    void Unmount();

private:
    std::string m_image;
    std::string m_mountPoint;
    CLoopDevice m_loop;
    bool m_bMounted = false;
};
