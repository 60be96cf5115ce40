#pragma once
#include <ostream>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin index-server ...": writes the index server the index backups (cloud and single
// node) talk to, the fixture "<agent home>/Server/indexserver.json" (CIndexServerFixture), one
// value at a time, so nobody writes its JSON by hand:
//
//   index-server set [--url <address>] [--fail-delete-state-files true|false]
//   index-server role --name <role> [--fail collectionName|startBackup|nodeList|init|none]
//   index-server collection --role <role> --node <node client> --name <collection> --folder <folder>
//                           [--host <host name>] [--metadata true|false] [--fail init|list|none]
//                           [--fail-after <n>|none]
//   index-server host --node <node client> --host <host name>
//
// Roles, nodes and collections are added where they are missing and changed where they exist;
// a collection's folder must be an existing folder given as an absolute, canonical path.
class CAdminIndexServerCommand
{
public:
    // arguments[0] is "index-server". The exit code of skerro-admin: 0 stored, 1 the fixture
    // could not be read or stored (nothing changed), 2 a mistake on the command line (nothing
    // read or stored).
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);
};
