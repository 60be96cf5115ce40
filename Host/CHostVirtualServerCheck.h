#pragma once
#include <string>
#include <vector>

// The checks "skerro --virtual-server" makes on its command line before anything is created, so
// that a mistake is refused with a clear cause (exit code 2):
// - only the options of the mode ("-vm", "-cn", "-a", "-j", "-t", "-r", "-directive", "-prefix"),
//   each once and with a value, and nothing standing alone;
// - all of them but "-r" are given;
// - "-a" is "<realmset>:<number>", "-j" and "-r" read wholly as their numbers, "-t" is a backup
//   level the job reads (1, 2 or 4), "-prefix" is a file-name part (no "/");
// - the file "-directive" names exists, is no folder and is not empty;
// - "-cn" names a defined client and "-a" one of its subclients.
// All but the last read the command line alone (and the directive file): they are made before the
// agent home is looked at; the last reads the management-server fixtures of the agent home, once
// it is accepted.
class CHostVirtualServerCheck
{
public:
    // The first problem of the mode's arguments (host options removed) but for the last rule,
    // empty when there is none.
    static std::string FirstProblem(const std::vector<std::string>& arguments);
    // The problem with "-cn" and "-a" (the last rule), empty when there is none or the arguments
    // show a problem of their own; reads the agent home.
    static std::string ClientProblem(const std::vector<std::string>& arguments);
    // Whether the word is one of the mode's options ("-directive").
    static bool IsOption(const std::string& word);
};
