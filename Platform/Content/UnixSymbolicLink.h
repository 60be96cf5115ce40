#pragma once
#include <string>
#include <vector>

// Resolution of a path through the symbolic links on its way.
class UnixSymbolicLink
{
public:
    // Resolves an absolute path component by component: physicalPath gets the path with every
    // link resolved, and each symbolic link met on the way is appended to links, in the order
    // met, as the path under which it was reached. False when the path is not absolute, a
    // component is missing or unreadable, or more than 40 links are met (a loop). The two flags
    // are accepted for the caller's form and change nothing.
    static bool getPhysicalPath(const std::string& path, std::string& physicalPath, std::vector<std::string>& links,
                                bool flag1, bool flag2);
};
