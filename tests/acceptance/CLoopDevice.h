#pragma once
#include <string>
#include <vector>

// An image attached to a loop device (the first free one), detached with the object. The tests
// that use loop devices skip where they cannot be used (Unavailable).
class CLoopDevice
{
public:
    CLoopDevice() = default;
    CLoopDevice(const CLoopDevice&) = delete;
    CLoopDevice& operator=(const CLoopDevice&) = delete;
    ~CLoopDevice() { Detach(); }

    bool Attach(const std::string& image);
    // Detaches the device and waits (30 seconds at most) until the kernel let the image go; a test
    // failure when it did not.
    void Detach();
    const std::string& Device() const { return m_device; }
    // Exchanges the attached devices of the two objects.
    void Swap(CLoopDevice& other)
    {
        m_device.swap(other.m_device);
        m_image.swap(other.m_image);
    }

    // Why loop devices cannot be used here (not root, no /dev/loop-control, no losetup, mkfs.ext4,
    // mount or umount); empty when they can.
    static std::string Unavailable();
    // A sparse file of that size (made new).
    static bool MakeImage(const std::string& path, long long bytes);
    // Runs a program (a failure is a test failure); pOut: its output, trimmed.
    static bool Run(const std::vector<std::string>& arguments, std::string* pOut = nullptr);

    static const char* const kLosetup;
    static const char* const kMkfs;
    static const char* const kMount;
    static const char* const kUmount;

private:
    // Whether the device let the image go (looks until 30 seconds passed).
    bool WaitDetached() const;

    std::string m_device;
    // The image attached, its symbolic links resolved (as the kernel names it).
    std::string m_image;
};
