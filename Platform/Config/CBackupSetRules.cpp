/*
 * Checks a subclient record against its client and the stored subclients, and proposes a free name
 * for it. Check and NewName both collect the neighbours through OthersInBackupSet, which loads the
 * stored records one by one; nothing is kept between calls and nothing is stored. Check stops at
 * the first broken rule and leaves its explanation in the problem text. NewName reserves nothing,
 * so its result still has to pass Check.
 */
#include "Platform/Config/CBackupSetRules.h"

#include <utility>
#include <vector>

#include "Base/CShellWord.h"
#include "Platform/Config/CConfigEntity.h"

namespace
{
// Pairs of application id text, such as "2:17", and the loaded record. The record is shared
// because one subclient can be in both lists of a call.
typedef std::vector<std::pair<std::string, CServerFixtures::RecordPtr>> Subclients;

// The stored subclients of the backup set of `subclient` but <realmset>:<appNumber> itself, each
// with its application id, and in `sameId` the one of another realmset with the same number (the
// subclient id: files of the agent home are named by it), if any. A subclient that cannot be read
// could be any subclient of the set: it is the problem then, and so is a subclient folder that
// cannot be listed.
bool OthersInBackupSet(const CServerFixtures::Record& subclient, uint32_t realmset, uint32_t appNumber,
                       Subclients& others, std::string& problem, Subclients* sameId = nullptr)
{
    std::vector<std::pair<uint32_t, uint32_t>> ids;
    CZuError error = CServerFixtures::ListSubclients(ids);
    if (error.IsError())
    {
        problem = "cannot list the subclients: " + error.AsString(eErrorOutputText);
        return false;
    }
    for (const auto& id : ids)
    {
        // Skipping the subclient itself lets a stored one be checked again without clashing with
        // its own name or default flag.
        if (id.first == realmset && id.second == appNumber)
            continue;
        const std::string app = std::to_string(id.first) + ":" + std::to_string(id.second);
        auto other = std::make_shared<CServerFixtures::Record>();
        error = CServerFixtures::Load(CServerFixtures::SubclientFile(id.first, id.second), *other);
        if (error.IsError())
        {
            problem = "subclient " + app + " cannot be read, so the rules of its backup set cannot be checked: " +
                      error.AsString(eErrorOutputText);
            return false;
        }
        if (CServerFixtures::SameBackupSet(*other, subclient))
            others.emplace_back(app, other);
        // Tested apart from the backup set: 5:17 clashes with 2:17 even when they belong to
        // different clients. The same realmset and number was skipped above, so a match comes from
        // another realmset.
        if (sameId && id.second == appNumber)
            sameId->emplace_back(app, other);
    }
    return true;
}

// A record without a name counts as "default", so Check refuses it unless it is the default
// subclient.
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
    // The name is validated first, so an invalid one never reaches the client lookup. Both cases
    // give the same message.
    if (!CServerFixtures::IsValidName(client) || !CServerFixtures::FindClient(client))
    {
        problem = "client [" + client + "] does not exist; add it first: skerro-admin client add --name " + CShellWord::Quote(client);
        return false;
    }
    const std::string name = NameOf(subclient);
    const bool isDefault = IsDefaultSubclient(subclient);
    // The rule works one way only: the default subclient may have another name, but no other
    // subclient may be called "default".
    if (name == "default" && !isDefault)
    {
        problem = "the name [default] belongs to the default subclient of its backup set; choose another name, or "
                  "make the subclient the default one";
        return false;
    }
    Subclients others, sameId;
    if (!OthersInBackupSet(subclient, realmset, appNumber, others, problem, &sameId))
        return false;
    // The id rule covers all backup sets, so it is checked apart from the set's own rules below.
    // The first entry found is enough to refuse.
    for (const auto& other : sameId)
    {
        problem = "subclient id " + std::to_string(appNumber) + " is taken by subclient " + other.first +
                  " of client " + other.second->get<std::string>("client", "");
        return false;
    }
    for (const auto& other : others)
    {
        // Tested before the names: two unnamed default subclients also share the name "default",
        // and this message gives the real cause.
        if (isDefault && IsDefaultSubclient(*other.second))
        {
            problem = "subclient " + other.first + " is the default subclient of " + BackupSetText(subclient) +
                      " already; a backup set has one default subclient";
            return false;
        }
        // The comparison is exact, so "Data" and "data" are different names.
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
    // Subclients that cannot be read are not looked at here: Check refuses the subclient then.
    Subclients others;
    // The problem text is dropped. After a failure the list still holds the subclients gathered up
    // to then, and their names are avoided.
    std::string problem;
    (void)OthersInBackupSet(subclient, realmset, appNumber, others, problem);
    const std::string base = "subclient" + std::to_string(appNumber);
    std::string name = base;
    // For number 17 the candidates are subclient17, subclient17_2, subclient17_3 and so on. The
    // loop ends because the list is finite and each round tries a new name.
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
