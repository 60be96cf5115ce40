/*
 * Decides whether a subclient writes to virtual tape and adds the matching library entry to the
 * caller's list.
 */
#include "Platform/Config/Proxy.h"

#include "Platform/Config/CConfigEntity.h"
#include "Platform/Config/CServerFixtures.h"

bool Proxy::IsVTLBackup(uint32_t appNumber, std::list<Tallyhold::LibraryInfo>& libraries)
{
    for (const auto& id : CServerFixtures::ListSubclients())
    {
        // The first subclient with this application number decides, whatever its id.first; an
        // unreadable option ends the search with nothing added.
        if (id.second != appNumber)
            continue;
        CServerFixtures::RecordPtr record = CServerFixtures::FindSubclient(id.first, id.second);
        bool bVTL = false;
        if (!record || !CConfigEntity::ParseBoolText(record->get<std::string>("options.vtlBackup", "no"), bVTL))
            return false;
        Tallyhold::LibraryInfo library;
        library.name = bVTL ? "VTL" : "Tape";
        library.virtualTape = bVTL;
        libraries.push_back(library);
        return bVTL;
    }
    return false;
}
