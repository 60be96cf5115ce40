/*
 * Builds a scanner item from a path's lstat result, or from zeros on failure.
 */
#include "support/ScannedItem.h"

#include <sys/stat.h>

#include "Platform/ScanEngine/CFindFirstItem.h"

CItemPtr ScannedItemOf(const std::string& path)
{
    struct stat status = {};
    lstat(path.c_str(), &status);
    return std::make_shared<CFindFirstItem>(CBagPtr(), path, status);
}
