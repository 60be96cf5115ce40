#pragma once
#include <string>

#include "Base/CZuError.h"

// Folder operations of the platform base library.
class CZuDirectory
{
public:
    // Called once per entry below the walked root: the entry's folder (a path starting with the
    // root), its name, whether it is a folder, and the walk's context. An error stops the walk.
    typedef CZuError (*WalkCallback)(const char* folder, const char* name, bool isFolder, void* context);

    // The deepest level a walk descends to, whatever depth it is given.
    static constexpr int kMaxWalkDepth = 128;

    // Creates the folder (0750); with bParents its missing parents too. An existing folder is
    // success.
    static CZuError Create(const std::string& path, bool bParents);

    // Walks the tree below root, parents before their entries, entries of a folder in name
    // order. Symbolic links are never followed: a link is not reported and not entered, whatever
    // bFollowLinks says, and each folder is entered through the folder it was found in (a link
    // put in place of a folder meanwhile is refused), so the walk never leaves the tree.
    // Entries other than files and folders (FIFOs, devices, sockets) are reported as files.
    // maxDepth -1 walks as deep as kMaxWalkDepth; 0 reports the root's entries only. Answers the
    // first callback error, or the error of opening the root; folders that cannot be read below
    // the root are logged and passed over.
    static CZuError Walk(const std::string& root, void* context, int maxDepth, bool bFollowLinks,
                         WalkCallback callback);
};
