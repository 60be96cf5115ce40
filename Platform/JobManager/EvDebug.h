#pragma once
#include <string>

// The job manager's debug-log naming: the process's log module, whose log file in the agent's
// log folder is "<module>.log" ("skerro.log" for the scan).
//
// debugBreak is the agent's debug hold point. Here it never holds: a hold point keyed by a marker
// file in a shared folder would let any local user stop a job, so it does nothing.
class EvDebug
{
public:
    static std::string getModuleName() { return "skerro"; }
    static void debugBreak(const char* /*marker*/, void* /*context*/ = nullptr, int /*seconds*/ = 0, int /*flags*/ = 0,
                           bool /*enabled*/ = true)
    {
    }
};
