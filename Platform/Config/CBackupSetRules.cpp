#include "Platform/Config/CBackupSetRules.h"

#include <utility>
#include <vector>

#include "Platform/Config/CConfigEntity.h"

namespace
{
typedef std::vector<std::pair<std::string, CServerFixtures::RecordPtr>> Subclients;

// The stored subclients of the backup set of `subclient` but <realmset>:<appNumber> itself, each
// with its application id.
Subclients OthersInBackupSet(const CServerFixtures::Record& subclient, uint32_t realmset, uint32_t appNumber)
{
    Subclients others;
    for (const auto& ids : CServerFixtures::ListSubclients())
    {
        if (ids.first == realmset && ids.second == appNumber)
            continue;
        CServerFixtures::RecordPtr other = CServerFixtures::FindSubclient(ids.first, ids.second);
        if (other && CServerFixtures::SameBackupSet(*other, subclient))
            others.emplace_back(std::to_string(ids.first) + ":" + std::to_string(ids.second), other);
    }
    return others;
}

std::string NameOf(const CServerFixtures::Record& subclient) { return subclient.get<std::string>("name", "default"); }

std::string BackupSetText(const CServerFixtures::Record& subclient)
{
    return "backup set [" + subclient.get<std::string>("backupSet.name", "defaultBackupSet") + "] of client [" +
           subclient.get<std::string>("client", "") + "]";
}
} // namespace

bool CBackupSetRules::IsDefaultSubclient(const CServerFixtures::Record& subclient)
{
    return CConfigEntity::IsYesText(subclient.get<std::string>("options.defaultSubclient", ""));
}

bool CBackupSetRules::Check(const CServerFixtures::Record& subclient, uint32_t realmset, uint32_t appNumber,
                            std::string& problem)
{
    const std::string client = subclient.get<std::string>("client", "");
    if (!CServerFixtures::IsValidName(client) || !CServerFixtures::FindClient(client))
    {
        problem = "client [" + client + "] does not exist; add it first: skerro-admin client add --name " + client;
        return false;
    }
    const std::string name = NameOf(subclient);
    const bool isDefault = IsDefaultSubclient(subclient);
    if (name == "default" && !isDefault)
    {
        problem = "the name [default] belongs to the default subclient of its backup set; choose another name, or "
                  "make the subclient the default one";
        return false;
    }
    for (const auto& other : OthersInBackupSet(subclient, realmset, appNumber))
    {
        if (isDefault && IsDefaultSubclient(*other.second))
        {
            problem = "subclient " + other.first + " is the default subclient of " + BackupSetText(subclient) +
                      " already; a backup set has one default subclient";
            return false;
        }
        if (NameOf(*other.second) == name)
        {
            problem = "subclient " + other.first + " of " + BackupSetText(subclient) + " is named [" + name +
                      "] already; the subclients of a backup set have different names";
            return false;
        }
    }
    return true;
}

std::string CBackupSetRules::NewName(const CServerFixtures::Record& subclient, uint32_t realmset, uint32_t appNumber)
{
    const Subclients others = OthersInBackupSet(subclient, realmset, appNumber);
    const std::string base = "subclient" + std::to_string(appNumber);
    std::string name = base;
    for (unsigned n = 2;; ++n)
    {
        bool taken = false;
        for (const auto& other : others)
            taken = taken || NameOf(*other.second) == name;
        if (!taken)
            return name;
        name = base + "_" + std::to_string(n);
    }
}
