#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "CLoopVolume.h"
#include "support/CArchiveTestTree.h"

// One test's loop volume: an archiving test tree of its own (CArchiveTestTree, its name starting
// with prefix) holding the image "volume.img" of a file system (ext4, or XFS) that is mounted at
// the tree's folder "volume". The volume is unmounted and its loop devices detached before the
// tree is removed. A test skips first where loop devices cannot be used (CLoopDevice::Unavailable).
class CLoopVolumeTree
{
public:
    explicit CLoopVolumeTree(const std::string& prefix);
    CLoopVolumeTree(const CLoopVolumeTree&) = delete;
    CLoopVolumeTree& operator=(const CLoopVolumeTree&) = delete;

    // Makes the file system (options as CLoopVolume::Make) and mounts it; false, with a test
    // failure that says why, when it could not.
    bool MakeAndMount(size_t megabytes = 32, const std::vector<std::string>& options = {});
    // The same with an XFS file system (CLoopVolume::MakeXfs; a test skips first where
    // CLoopVolume::XfsUnavailable says why it cannot be made).
    bool MakeXfsAndMount();
    // A folder of the tree beside the volume (another volume's mount point), made: its path, empty
    // (with a test failure) when it could not be made.
    std::string MakeFolder(const std::string& name) const;

    const CArchiveTestTree& Tree() const { return m_tree; }
    const std::string& MountPoint() const { return m_mountPoint; }
    CLoopVolume& Volume() { return m_volume; }

private:
    // Whether the tree is there and its folder "volume" was made (a test failure when not).
    bool MadeMountPoint() const;

    // Declared first so that it is removed last, once the volume is unmounted.
    CArchiveTestTree m_tree;
    std::string m_mountPoint;
    CLoopVolume m_volume;
};
