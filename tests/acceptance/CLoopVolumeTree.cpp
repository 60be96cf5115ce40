/*
 * Builds a test's tree, makes the mount point in it, then the file system, and mounts it last;
 * each step runs only if the one before succeeded. The mount point must be new, so a second call
 * on the same object fails in MakeFolder.
 */
#include "CLoopVolumeTree.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

// Members are initialized in declaration order, so the tree's path and m_mountPoint are ready when
// m_volume takes them.
CLoopVolumeTree::CLoopVolumeTree(const std::string& prefix)
    : m_tree(prefix), m_mountPoint(m_tree.Path() + "/volume"), m_volume(m_tree.Path() + "/volume.img", m_mountPoint)
{
}

bool CLoopVolumeTree::MakeAndMount(size_t megabytes, const std::vector<std::string>& options)
{
    return MadeMountPoint() && m_volume.Make(megabytes, options) && m_volume.Mount();
}

bool CLoopVolumeTree::MakeXfsAndMount()
{
    return MadeMountPoint() && m_volume.MakeXfs() && m_volume.Mount();
}

bool CLoopVolumeTree::MadeMountPoint() const
{
    // Without a tree (the test failed saying why) nothing is made outside one.
    return !m_tree.Path().empty() && !MakeFolder("volume").empty();
}

std::string CLoopVolumeTree::MakeFolder(const std::string& name) const
{
    if (m_tree.Path().empty())
        return std::string();
    const std::string path = m_tree.Path() + "/" + name;
    if (mkdir(path.c_str(), 0755) == 0)
        return path;
    ADD_FAILURE() << "cannot make the folder " << path << ": " << strerror(errno);
    return std::string();
}
