#pragma once
#include <string>

// Escaping for line-oriented files the agent writes (its log, a job's journal): an escaped text
// can neither end its line early nor write lines of its own, and it reads back unambiguously.
class FXLineEscape
{
public:
    // Appends the text escaped: a backslash becomes two; line feed, carriage return and tab
    // become \n, \r and \t; every other byte below 0x20, and 0x7F, becomes \xHH (lower-case
    // hex); each character of alsoEscaped gets a backslash before it. Other bytes (UTF-8
    // sequences included) stay as they are.
    static void Append(std::string& out, const std::string& text, const char* alsoEscaped = "");
};
