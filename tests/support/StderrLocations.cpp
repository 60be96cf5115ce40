/*
 * Finds printed lines that reveal source locations and turns them into one test failure. The text
 * is split into lines, each is checked by pattern, and the matches are listed together.
 */
#include "support/StderrLocations.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
bool HasSourceLocation(const std::string& line)
{
    if (line.find(".cpp:") != std::string::npos || line.find(".h:") != std::string::npos)
        return true;
    const size_t scope = line.find("::");
    // Only a "(" after the first "::" counts: "A::B(int)" matches, "f(x) A::B" does not.
    return scope != std::string::npos && line.find('(', scope + 2) != std::string::npos;
}
}  // namespace

std::vector<std::string> SourceLocationLines(const std::string& printed)
{
    std::vector<std::string> lines;
    std::istringstream stream(printed);
    std::string line;
    while (std::getline(stream, line))
        if (HasSourceLocation(line))
            lines.push_back(line);
    return lines;
}

void ExpectNoSourceLocations(const std::string& program, const std::string& err)
{
    const std::vector<std::string> lines = SourceLocationLines(err);
    if (lines.empty())
        return;
    std::string listed;
    for (const std::string& line : lines)
        listed += "  " + line + "\n";
    // Non-fatal, so the calling test continues.
    ADD_FAILURE() << program << " printed code locations on standard error:\n" << listed;
}
