#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The first failures of a scan-failure list ("scan_Failures.qdf"), for the summary a host prints:
// each as "<path>: <cause>" (CFailureListLine::Describe: the cause's text, or what its code says
// when the line has none), control characters escaped so that a name cannot split the line. The
// list is opened through the safe open path and only its first bytes are read: a list of any size
// costs the same.
class CHostFailureSample
{
public:
    // At most nMax lines; none when the list cannot be read (the summary names the list anyway).
    static std::vector<std::string> First(const std::string& strList, size_t nMax);
    // The same of lines in the list's format held in memory (a list that was never put in place).
    static std::vector<std::string> Named(const std::vector<std::string>& listLines, size_t nMax);
};
