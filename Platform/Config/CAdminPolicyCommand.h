#pragma once
#include <ostream>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin policy set ...": writes the content-indexing policy that VM content indexing
// and VM catalog jobs ask the management server for, the file
// "<agent home>/Server/policies/<policy id>.xml" (ConfigurationPolicy), so nobody writes its XML
// by hand:
//
//   policy set --id <policy id> [--mode metadata|content] [--include-filters <text>]
//              [--exclude-filters <text>] [--exclude-path <guest path>]... [--min-size <bytes>]
//              [--max-size <bytes>]
//
// The file holds that one policy and is replaced whole. "metadata" (the default) indexes what the
// file system says of each item; "content" also pushes the files' content.
class CAdminPolicyCommand
{
public:
    // arguments[0] is "policy". 0 stored, 1 not stored, 2 a mistake on the command line.
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);
};
