#include "CLoopVolume.h"

#include <fstream>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include <gtest/gtest.h>

namespace
{
// The turn of this process: taken by its first volume, given back with its last one.
std::mutex g_turnLock;
int g_turnFd = -1;
int g_turnHolders = 0;
// Why the volumes of this process cannot be mounted in a mount namespace of its own; empty once
// they can (made by the first volume, kept until the process ends).
std::string g_ownMountsFailure = "not made yet";
}  // namespace

CLoopVolume::STurn::STurn()
{
    std::lock_guard<std::mutex> guard(g_turnLock);
    // A mount namespace another program makes from the one this process started in copies every
    // mount there: a copy of a volume keeps its file system alive past the unmount here, its
    // latest changes not yet in the image, and the image mounted again shows an older state. The
    // volumes are mounted in a namespace of this process (and of the programs it runs) instead;
    // what is mounted elsewhere still shows in it.
    if (!g_ownMountsFailure.empty())
    {
        if (unshare(CLONE_NEWNS) != 0)
            g_ownMountsFailure = std::string("no mount namespace of its own: ") + strerror(errno);
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0)
            g_ownMountsFailure = std::string("its mounts would show in the namespace it came from: ") + strerror(errno);
        else
            g_ownMountsFailure.clear();
    }
    if (g_turnHolders++ > 0)
    {
        fd = g_turnFd;
        return;
    }
    // One lock file for every test program of this build.
    mkdir(SKERRO_ARCHIVE_TREE_ROOT, 0755);
    fd = open((std::string(SKERRO_ARCHIVE_TREE_ROOT) + "/loop-volumes.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (fd >= 0 && flock(fd, LOCK_EX) != 0 && errno == EINTR)
        ;
    g_turnFd = fd;
}

CLoopVolume::STurn::~STurn()
{
    std::lock_guard<std::mutex> guard(g_turnLock);
    if (--g_turnHolders == 0 && g_turnFd >= 0)
    {
        close(g_turnFd);
        g_turnFd = -1;
    }
}

bool CLoopVolume::Make(size_t megabytes, const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {CLoopDevice::kMkfs, "-q", "-F"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(m_image);
    return CLoopDevice::MakeImage(m_image, (long long)megabytes << 20) && CLoopDevice::Run(arguments);
}

const char* const CLoopVolume::kMkfsXfs = "/usr/sbin/mkfs.xfs";

std::string CLoopVolume::XfsUnavailable()
{
    const std::string loop = CLoopDevice::Unavailable();
    if (!loop.empty())
        return loop;
    if (access(kMkfsXfs, X_OK) != 0)
        return std::string("there is no ") + kMkfsXfs + " (xfsprogs)";
    std::ifstream kinds("/proc/filesystems");
    std::string line;
    while (std::getline(kinds, line))
        if (line.size() >= 4 && line.compare(line.size() - 4, 4, "\txfs") == 0)
            return std::string();
    return "this kernel has no XFS";
}

bool CLoopVolume::MakeXfs()
{
    // The smallest XFS that mkfs.xfs makes; the image is sparse.
    return CLoopDevice::MakeImage(m_image, 300LL << 20) && CLoopDevice::Run({kMkfsXfs, "-q", "-f", m_image});
}

bool CLoopVolume::Mount(const std::string& options)
{
    if (!OwnMounts() || !m_loop.Attach(m_image))
        return false;
    std::vector<std::string> arguments = {CLoopDevice::kMount};
    if (!options.empty())
        arguments.insert(arguments.end(), {"-o", options});
    arguments.insert(arguments.end(), {m_loop.Device(), m_mountPoint});
    m_bMounted = CLoopDevice::Run(arguments);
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
    // The kernel defers the detach of a device something still has open, so the old device may be
    // freed only now and be the first free one again: an attachment that lands on it stays as a
    // holder (of the volume's image, never mounted) and the volume is attached anew.
    for (int n = 0; n < 16; ++n)
    {
        if (!m_loop.Attach(m_image))
            return false;
        if (stat(m_loop.Device().c_str(), &device) != 0)
            return false;
        if (device.st_rdev != before)
        {
            if (!OwnMounts())
                return false;
            m_bMounted = CLoopDevice::Run({CLoopDevice::kMount, m_loop.Device(), m_mountPoint});
            return m_bMounted;
        }
        m_holders.emplace_back(new CLoopDevice());
        m_holders.back()->Swap(m_loop);
    }
    return false;
}

bool CLoopVolume::OwnMounts()
{
    std::lock_guard<std::mutex> guard(g_turnLock);
    if (!g_ownMountsFailure.empty())
        ADD_FAILURE() << "the volume " << m_image << " cannot be mounted: " << g_ownMountsFailure;
    return g_ownMountsFailure.empty();
}

bool CLoopVolume::CopyImage(const std::string& copy) const
{
    return !m_bMounted && CLoopDevice::Run({"/usr/bin/cp", "--sparse=always", m_image, copy});
}

int CLoopVolume::TakeEveryInode(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0755) != 0)
        return -1;
    for (int made = 0; made < 64; ++made)
    {
        const int fd = open((folder + "/" + std::to_string(made)).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == ENOSPC ? made : -1;
        close(fd);
    }
    return -1;
}
