/*
 * Builds the "--version" answer; a null program gives " 1.0.0" and a line feed.
 */
#include "Base/CProgramVersion.h"

const char* CProgramVersion::Number()
{
    return "1.0.0";
}

std::string CProgramVersion::Line(const char* program)
{
    return std::string(program ? program : "") + " " + Number() + "\n";
}
