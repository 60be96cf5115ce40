#pragma once
#include <iosfwd>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin objsrv": what a content-store job reaches through the object-server query library.
//
//   objsrv install [--from <folder>]
//       puts the library "libObjSrvWEX.so" into the agent home, where the job loads it from
//       (CAdminPluginInstaller: by default the one built beside skerro-admin, in ../lib)
//   objsrv add-document --logical-path <path> --physical-path <file> [--guid <text>] [--bucket <n>] [--flags <n>]
//       adds a document to "<server folder>/objsrv.json" (list "documents"), in order
//   objsrv clear
//       removes that file
//
// Paths are absolute; paths and the version GUID hold neither "|" nor a line break (a collect
// line could not carry them); bucket and flags are 32-bit numbers.
class CAdminObjectServerCommand
{
public:
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);

    static const char* const kLibrary;  // "libObjSrvWEX.so"
    static std::string FixtureFile();
};
