#pragma once
#include <string>
#include <vector>

// The lines of what a program printed that show where in the source something happened: a source
// file name with its line (".cpp:", ".h:") or a function signature ("::" followed by "("). Such
// locations belong in the log; a person reading standard error gets the causes in words.
std::vector<std::string> SourceLocationLines(const std::string& printed);

// Adds a test failure naming the program and each such line of its standard error.
void ExpectNoSourceLocations(const std::string& program, const std::string& err);
