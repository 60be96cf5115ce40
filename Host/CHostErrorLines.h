#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The lines a host program prints for an error value: the error's own texts, outermost (the
// last one pushed) first, one line per cause, without code locations or function signatures,
// each in the words a person reads (CHostFailureWords; the phase's log keeps the error whole).
// An error without any text gives one line with its kind and number ("Win32 14", "errno 2",
// "event message 0x13000257"); the message arguments of an event message follow its number.
class CHostErrorLines
{
public:
    static std::vector<std::string> Lines(const CZuError& error);

    // Prints "<program>: <lead>: <first line>" and then "  cause: <line>" for each further line
    // on standard error, then "  what to do: <sentence>" for the causes it knows (of subclient
    // `app`, "<realmset>:<number>", when given). The phase logs the error whole.
    static void Print(const char* program, const char* lead, const CZuError& error, const std::string& app = std::string());
};
