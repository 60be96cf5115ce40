#pragma once
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CLoopDevice.h"

// A file system (ext4, or XFS) in an image on a loop device, mounted at a folder; unmounted (and
// detached) with the object. RemountElsewhere brings it back on another loop device, as after a
// reboot that numbers the disks otherwise. The volumes of tests that run at the same time take turns
// (a lock held from construction to destruction): a holder of one test must not be another's
// volume, nor a device another test frees be taken back before a holder gets it. The volumes of
// one test (a volume and its copy) share their test's turn. The volumes are mounted in a mount
// namespace of the test program's own (made by its first volume), so that no namespace another
// program makes holds a copy of them: an unmount ends the file system, its changes in the image.
class CLoopVolume
{
public:
    CLoopVolume(const std::string& image, const std::string& mountPoint) : m_image(image), m_mountPoint(mountPoint) {}
    CLoopVolume(const CLoopVolume&) = delete;
    CLoopVolume& operator=(const CLoopVolume&) = delete;
    ~CLoopVolume() { Unmount(); }

    // Makes the file system; options go to mkfs.ext4 (["-I", "128"]: inodes without room for birth
    // times).
    bool Make(size_t megabytes, const std::vector<std::string>& options = {});
    // Makes an XFS file system instead (300 MB, sparse: the smallest mkfs.xfs makes).
    bool MakeXfs();
    // Why XFS volumes cannot be used here (loop devices, mkfs.xfs, the kernel); empty when they can.
    static std::string XfsUnavailable();
    // Mounts the volume, with mount options ("inode32") when given.
    bool Mount(const std::string& options = std::string());
    void Unmount();
    // Unmounts the volume and mounts it again on another loop device: the one it had is taken by
    // a small image of its own first (made in holderFolder, held until the object ends), whatever
    // other loop devices are freed meanwhile. False when it did not come back elsewhere.
    bool RemountElsewhere(const std::string& holderFolder);
    // Takes every free inode of the file system folder is made on (made new) with empty files
    // named 0, 1, ... in it, so that the next file made gets the inode freed first: how many were
    // made, or -1 when inodes were left after 64 (a volume made with few inodes, -N 16).
    static int TakeEveryInode(const std::string& folder);
    // Copies the image of the unmounted volume (sparse) to `copy`: a file system with the same
    // UUID, inodes, birth times and file handles, as an image copy or a snapshot of a logical
    // volume has.
    bool CopyImage(const std::string& copy) const;

    static const char* const kMkfsXfs;

private:
    // Whether the volume can be mounted in the test program's own mount namespace (a test failure
    // when not).
    bool OwnMounts();

    // Declared first so that it is released last, once every device is detached.
    struct STurn
    {
        STurn();
        ~STurn();
        int fd = -1;
    } m_turn;
    std::string m_image;
    std::string m_mountPoint;
    CLoopDevice m_loop;
    bool m_bMounted = false;
    // Held until the object ends (the volume is unmounted and detached first).
    std::list<std::unique_ptr<CLoopDevice>> m_holders;
};
