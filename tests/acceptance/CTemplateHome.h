#pragma once
#include <string>

// Agent homes the programs made for the cases of a test program, kept in memory so that a later
// case defined the same way takes a copy instead of running the programs again (their start costs
// more than the definition). The copy names the case's own temporary folder wherever the kept
// home, or what the programs printed, named the first case's.
class CTemplateHome
{
public:
    // Keeps the agent home `home`, which lies below the case's temporary folder `base`, with what
    // the last program printed, under `key`; the first home kept under a key stays.
    static void Keep(const std::string& key, const std::string& base, const std::string& home, const std::string& out,
                     const std::string& err);
    // Makes `home` (below `base`; it does not exist yet) a copy of the home kept under `key`, and
    // gives what the programs printed then; false when none is kept under the key, or (a test
    // failure) when the copy could not be made.
    static bool Copy(const std::string& key, const std::string& base, const std::string& home, std::string& out,
                     std::string& err);
};
