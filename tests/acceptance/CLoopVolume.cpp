#include "CLoopVolume.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

CLoopVolume::STurn::STurn()
{
    // One lock file for every test program of this build.
    mkdir(SKERRO_ARCHIVE_TREE_ROOT, 0755);
    fd = open(SKERRO_ARCHIVE_TREE_ROOT "/loop-volumes.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR)
        ;
}

CLoopVolume::STurn::~STurn()
{
    if (fd >= 0)
        close(fd);
}

bool CLoopVolume::Make(size_t megabytes, const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {CLoopDevice::kMkfs, "-q", "-F"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(m_image);
    return CLoopDevice::MakeImage(m_image, (long long)megabytes << 20) && CLoopDevice::Run(arguments);
}

bool CLoopVolume::Mount()
{
    if (!m_loop.Attach(m_image))
        return false;
    m_bMounted = CLoopDevice::Run({CLoopDevice::kMount, m_loop.Device(), m_mountPoint});
    return m_bMounted;
}

void CLoopVolume::Unmount()
{
    if (m_bMounted)
        CLoopDevice::Run({CLoopDevice::kUmount, m_mountPoint});
    m_bMounted = false;
    m_loop.Detach();
}

bool CLoopVolume::RemountElsewhere(const std::string& holderFolder)
{
    struct stat device = {};
    if (stat(m_loop.Device().c_str(), &device) != 0)
        return false;
    const dev_t before = device.st_rdev;
    Unmount();
    // Loop devices are attached at the first free one: holders are attached until one has the
    // volume's device.
    bool bTaken = false;
    for (int n = 0; n < 16 && !bTaken; ++n)
    {
        const std::string image = holderFolder + "/holder" + std::to_string(m_holders.size()) + ".img";
        m_holders.emplace_back(new CLoopDevice());
        if (!CLoopDevice::MakeImage(image, 1 << 20) || !m_holders.back()->Attach(image))
            return false;
        struct stat held = {};
        bTaken = stat(m_holders.back()->Device().c_str(), &held) == 0 && held.st_rdev == before;
    }
    if (!Mount())
        return false;
    return stat(m_loop.Device().c_str(), &device) == 0 && device.st_rdev != before;
}
