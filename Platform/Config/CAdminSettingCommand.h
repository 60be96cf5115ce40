#pragma once
#include <ostream>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin setting ...": changes the agent settings file (<home>/settings.ini) the way the
// agent itself does (QDPlatformInfo: under the settings lock, read again, changed and replaced
// whole), so that a value is never half written and no other value is lost. "setting set" sets
// values of one section, "setting remove" removes them. A name or section the file could not hold
// is refused with exit code 2 and nothing is changed, as is a value its setting would not take
// (QDPlatformInfo::CheckValue), and a blank value, which reads as not set (the refusal names
// "setting remove"). "setting set" stores only settings the agent reads, in the form their reader
// takes (CAgentSettingTable): a section or name the table does not hold is refused naming those it
// holds, unless --unlisted stores it on purpose, and a value out of its setting's range is refused.
// Lines of the file that are no setting are named on standard error.
class CAdminSettingCommand
{
public:
    // arguments[0] is "setting". Exit code: 0 done, 1 failed, 2 malformed command line.
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);
};
