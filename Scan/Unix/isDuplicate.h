#pragma once
#include <string>
#include <vector>

// Predicate: the path names the same path as one of the stored paths (FXPath::IsSamePathAs).
class isDuplicate
{
public:
    explicit isDuplicate(const std::vector<std::string>& paths) : m_paths(paths) {}
    bool operator()(const std::string& path) const;

private:
    std::vector<std::string> m_paths;
};
