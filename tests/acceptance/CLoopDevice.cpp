#include "CLoopDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "Base/FXString.h"
#include "support/RunProgram.h"

const char* const CLoopDevice::kLosetup = "/usr/sbin/losetup";
const char* const CLoopDevice::kMkfs = "/usr/sbin/mkfs.ext4";
const char* const CLoopDevice::kMount = "/usr/bin/mount";
const char* const CLoopDevice::kUmount = "/usr/bin/umount";

bool CLoopDevice::Attach(const std::string& image) { return Run({kLosetup, "--find", "--show", image}, &m_device) && !m_device.empty(); }

void CLoopDevice::Detach()
{
    if (!m_device.empty())
        Run({kLosetup, "--detach", m_device});
    m_device.clear();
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
    if (pOut)
        *pOut = out;
    if (code != 0)
        ADD_FAILURE() << arguments[0] << " " << (arguments.size() > 1 ? arguments[1] : "") << " failed (" << code << "): " << err;
    return code == 0;
}
