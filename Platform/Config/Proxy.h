#pragma once
#include <cstdint>
#include <list>
#include <string>

namespace Tallyhold
{
// One tape library that a storage policy writes to.
struct LibraryInfo
{
    std::string name;
    bool virtualTape = false;
};
}  // namespace Tallyhold

// Proxy-client queries of the management server.
class Proxy
{
public:
    // Whether the storage policy of the subclient with this application number writes to a
    // virtual tape library (its option "vtlBackup"); the policy's libraries are added to the list.
    // False for an unknown subclient.
    static bool IsVTLBackup(uint32_t appNumber, std::list<Tallyhold::LibraryInfo>& libraries);
};
