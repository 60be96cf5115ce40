#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/CServerFixtures.h"

// What the subclients of one backup set (CServerFixtures::SameBackupSet: client, application
// type, instance, backup-set name) keep to, as skerro-admin stores them: the client exists, at
// most one subclient is the default subclient, the name "default" is that one's, and no two
// subclients have the same name. No two subclients, whatever their realmset, have the same number:
// it is the subclient id, which names the subclient's files in the agent home (its sync file ...). The default subclient leaves out the content of the others
// (FSSubclientConf::nodirs); every other subclient protects all of its content.
class CBackupSetRules
{
public:
    // Whether the fixture says it is the default subclient of its backup set.
    static bool IsDefaultSubclient(const CServerFixtures::Record& subclient);

    // Whether the subclient `subclient`, stored as <realmset>:<appNumber>, keeps the rules beside
    // the other stored subclients; false with a problem text that names the client, or the other
    // subclient and the backup set, or the subclient or folder that could not be read (it could
    // hold the default subclient or the name).
    static bool Check(const CServerFixtures::Record& subclient, uint32_t realmset, uint32_t appNumber,
                      std::string& problem);

    // A name for a subclient defined without one: "subclient<number>", with "_2", "_3" ... added
    // while another subclient of its backup set has it.
    static std::string NewName(const CServerFixtures::Record& subclient, uint32_t realmset, uint32_t appNumber);
};
