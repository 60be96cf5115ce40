#pragma once
#include <string>

// Predicate over content paths: true when the content path is an ancestor of the mount path it
// was made with (the mount path itself is not its own ancestor). Used to find the content that
// a mounted volume lies below.
class isNestedMount
{
public:
    explicit isNestedMount(const std::string& strMountPath);

    bool operator()(const std::string& strCandidate) const;

private:
    std::string m_strMountPath;
};
