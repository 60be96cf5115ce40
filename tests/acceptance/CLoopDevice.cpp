/*
 * Attaches image files to loop devices by running losetup, and watches sysfs to learn when the
 * kernel has really released them. Attach records the device and the resolved image path;
 * WaitDetached needs both, and an empty device name means that nothing is attached. The programs
 * go through Run, which turns a nonzero exit code into a test failure.
 */
#include "CLoopDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

#include "Base/FXString.h"
#include "support/RunProgram.h"

const char* const CLoopDevice::kLosetup = "/usr/sbin/losetup";
const char* const CLoopDevice::kMkfs = "/usr/sbin/mkfs.ext4";
const char* const CLoopDevice::kMount = "/usr/bin/mount";
const char* const CLoopDevice::kUmount = "/usr/bin/umount";

bool CLoopDevice::Attach(const std::string& image)
{
    char resolved[PATH_MAX];
    // WaitDetached compares this path with the kernel's name for the image; one that cannot be
    // resolved is kept as given.
    m_image = realpath(image.c_str(), resolved) ? resolved : image;
    return Run({kLosetup, "--find", "--show", image}, &m_device) && !m_device.empty();
}

void CLoopDevice::Detach()
{
    if (m_device.empty())
        return;
    // The kernel defers the detach while something still has the device open (a file system on
    // it that is still mounted somewhere): the image is held by it until then.
    if (Run({kLosetup, "--detach", m_device}) && !WaitDetached())
        ADD_FAILURE() << m_device << " still has " << m_image
                      << " attached after it was detached: something still has the device open (its file system "
                         "mounted in another mount namespace?)";
    m_device.clear();
}

bool CLoopDevice::WaitDetached() const
{
    // For /dev/loop3 this is /sys/block/loop3/loop/backing_file.
    const std::string backingFile = "/sys/block/" + m_device.substr(m_device.rfind('/') + 1) + "/loop/backing_file";
    const struct timespec pause = {0, 10 * 1000 * 1000};
    // 3000 looks with a pause of 10 ms after each make about 30 seconds.
    for (int look = 0; look < 3000; ++look)
    {
        // Gone, or attached again (by a test of another build) to another image.
        std::ifstream in(backingFile);
        std::string attached;
        if (!in || !std::getline(in, attached))
            return true;
        // The kernel appends this to the path of an image unlinked while attached; left on, the
        // comparison below would take the same image for another and end the wait too early.
        const std::string deleted = " (deleted)";
        if (attached.size() > deleted.size() && attached.compare(attached.size() - deleted.size(), deleted.size(), deleted) == 0)
            attached.resize(attached.size() - deleted.size());
        if (attached != m_image)
            return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

std::string CLoopDevice::Unavailable()
{
    if (geteuid() != 0)
        return "loop devices need root";
    if (access("/dev/loop-control", F_OK) != 0)
        return "there is no /dev/loop-control";
    for (const char* program : {kLosetup, kMkfs, kMount, kUmount})
        if (access(program, X_OK) != 0)
            return std::string("there is no ") + program;
    return std::string();
}

bool CLoopDevice::MakeImage(const std::string& path, long long bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool bMade = fd >= 0 && ftruncate(fd, off_t(bytes)) == 0;
    if (fd >= 0)
        close(fd);
    return bMade;
}

bool CLoopDevice::Run(const std::vector<std::string>& arguments, std::string* pOut)
{
    std::string out, err;
    const int code = RunProgram(arguments, out, err);
    FXString::Trim(out, " \n");
    // The output is handed over even when the program failed, so Attach checks the result as well
    // as the device name.
    if (pOut)
        *pOut = out;
    if (code != 0)
        ADD_FAILURE() << arguments[0] << " " << (arguments.size() > 1 ? arguments[1] : "") << " failed (" << code << "): " << err;
    return code == 0;
}
