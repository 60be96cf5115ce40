#pragma once
#include <ostream>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin filer ...": the storage array that SnapDiff catalogs ask about, kept in
// "<home>/Filer/filer.json" (CFilerFixture). "filer add" describes one file system of an array and
// the folder it stands for; "filer remove" takes one away. Values the catalog's reader would refuse,
// or read as another file system, are refused with exit code 2 and nothing is written.
class CAdminFilerCommand
{
public:
    // arguments[0] is "filer". Exit code: 0 done, 1 failed, 2 malformed command line.
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);
};
