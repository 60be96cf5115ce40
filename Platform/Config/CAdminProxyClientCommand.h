#pragma once
#include <iosfwd>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin proxyclient": the remote IBM i or OpenVMS client a proxy-client job scans through.
//
//   proxyclient install [--from <folder>]
//       puts the proxy scan library "libClProxy.so" and the client program it starts,
//       "skerro-proxyclient", into the agent home (CAdminPluginInstaller: by default those built
//       beside skerro-admin, in ../lib)
//   proxyclient add --host <host> --root <folder> [--token <entry>=<client path>]...
//                   [--reference-time <seconds>] [--failure <line>]...
//       writes "<server folder>/proxyclients/<host>.json": the folder that stands for the
//       client's "/", the client paths of predefined content entries ("/%ALLUSER%"), the
//       reference time the client reports and failure lines it adds to its failure list
//   proxyclient remove --host <host>
//
// The host is the client's host name (skerro-admin client set --name <c> hostName=<host>).
class CAdminProxyClientCommand
{
public:
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);

    static std::string FixtureFile(const std::string& host);
};
