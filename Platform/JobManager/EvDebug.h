#pragma once
#include <string>

// The job manager's debug-log naming: the process's log module, whose log file in the agent's
// log folder is "<module>.log" ("skerro.log" for the scan).
class EvDebug
{
public:
    static std::string getModuleName() { return "skerro"; }
};
