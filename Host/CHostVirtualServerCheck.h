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
// - "-cn" names a defined client and "-a" one of its subclients;
// - the file "-directive" names exists, is no folder and is not empty.
class CHostVirtualServerCheck
{
public:
    // The first problem of the mode's arguments (host options removed), empty when there is none.
    static std::string FirstProblem(const std::vector<std::string>& arguments);
    // Whether the word is one of the mode's options ("-directive").
    static bool IsOption(const std::string& word);
};
