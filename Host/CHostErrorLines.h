#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The lines a host program prints for an error value: its causes in the words a person reads
// (CFailureCauseLines: outermost first, one line per cause, without code locations or the
// engine's words; the phase's log keeps the error whole), then what to do (CHostFailureWords).
// A headline of the engine's that is not true as a person reads it gives way to the cause below.
class CHostErrorLines
{
public:
    static std::vector<std::string> Lines(const CZuError& error);

    // Prints "<program>: <lead>: <first line>" and then "  cause: <line>" for each further line
    // on standard error, then "  what to do: <sentence>" for the causes it knows (of subclient
    // `app`, "<realmset>:<number>", of client `client`, when given). The phase logs the error whole.
    static void Print(const char* program, const char* lead, const CZuError& error, const std::string& app = std::string(),
                      const std::string& client = std::string());
    // The same of lines already in a person's words, the headline first, with what to do about
    // `advised` (an error that carries the advice of what the lines say).
    static void PrintLines(const char* program, const char* lead, const std::vector<std::string>& lines,
                           const CZuError& advised, const std::string& app = std::string(),
                           const std::string& client = std::string());
};
