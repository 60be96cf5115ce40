#include "Host/CHostScriptedFailures.h"

#include <regex>
#include <vector>

#include "Base/CAgentHome.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"

namespace
{
// The step that removes each scripted failure of a fixture: the skerro-admin command (`command`
// with the query and status 0 after it) for a query name it takes, the file to edit otherwise.
// A fixture that is missing has none; one that cannot be read names none: why it cannot be read
// is a cause of the failure, which says it itself (nothing is logged here, so nothing reaches
// standard error twice).
CServerFixtures::RecordPtr AddRemovals(const std::string& file, const std::string& command, std::vector<std::string>& steps)
{
    CZuError unread;
    const CServerFixtures::RecordPtr record = CServerFixtures::LoadShared(file, unread);
    if (!record)
        return record;
    const auto fail = record->get_child_optional("fail");
    if (!fail)
        return record;
    static const std::regex kQueryName("[A-Za-z0-9_]+");
    for (const auto& entry : *fail)
        steps.push_back(std::regex_match(entry.first, kQueryName)
                            ? command + " " + entry.first + " 0"
                            : "take \"" + entry.first + "\" out of the \"fail\" object of " + file);
    return record;
}
}  // namespace

std::string CHostScriptedFailures::WhatToDo(const std::string& app, EScope scope)
{
    // An agent home that is refused holds no fixture to look at (its refusal is the cause).
    if (CAgentHome::CheckRoot().IsError())
        return std::string();
    uint32_t uRealmsetId = 0;
    uint32_t uAppNumber = 0;
    std::vector<std::string> steps;
    CServerFixtures::RecordPtr subclient;
    if (CArguments::ParseApplicationId(app, uRealmsetId, uAppNumber))
        subclient = AddRemovals(CServerFixtures::SubclientFile(uRealmsetId, uAppNumber),
                                "skerro-admin subclient fail --app " + app, steps);
    if (scope == eJob)
    {
        const std::string client = subclient ? subclient->get("client", std::string()) : std::string();
        if (CServerFixtures::IsValidName(client))
            AddRemovals(CServerFixtures::ClientFile(client), "skerro-admin client fail --name " + client, steps);
        AddRemovals(CServerFixtures::ServerFile(), "skerro-admin server fail", steps);
    }
    if (steps.empty())
        return std::string();
    std::string text = steps.size() == 1 ? "Remove the scripted failure: " : "Remove the scripted failures: ";
    for (size_t i = 0; i < steps.size(); ++i)
        text += (i == 0 ? "" : "; ") + steps[i];
    return text + ", then run the job again.";
}
