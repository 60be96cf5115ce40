/*
 * Loads a subclient's sync folder ids and paths from its JSON fixture. The lists are built locally
 * and swapped into the caller's only after every id has passed, so a failure at any step leaves
 * both outputs empty.
 */
#include "Platform/Config/App_SyncManager.h"

#include <cstdlib>

#include "Base/CAgentHome.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CConfigEntity.h"
#include "Platform/Config/CServerFixtures.h"

std::string App_SyncManager::FixtureFile(uint64_t subclientId)
{
    return CAgentHome::ServerDirectory() + "/sync/" + std::to_string(subclientId) + ".json";
}

int App_SyncManager::getSyncContent(uint64_t subclientId, std::vector<uint64_t>& ids, std::vector<std::string>& paths,
                                    CZuError* problem)
{
    ids.clear();
    paths.clear();
    CZuError loadProblem;
    CServerFixtures::RecordPtr record = CServerFixtures::LoadShared(FixtureFile(subclientId), loadProblem);
    if (problem)
        *problem = loadProblem;
    if (loadProblem.IsError())
        return FXWin32::kInvalidData;
    // No record and no load error means the file is missing, which is kept apart from a file that
    // could not be loaded.
    if (!record)
        return FXWin32::kNotFound;
    if (auto status = record->get_optional<int>("fail.getSyncContent"))
        return *status;
    std::vector<uint64_t> newIds;
    std::vector<std::string> newPaths;
    if (auto list = record->get_child_optional("ids"))
        for (const auto& entry : *list)
        {
            const std::string text = entry.second.data();
            char* end = nullptr;
            unsigned long long value = std::strtoull(text.c_str(), &end, 10);
            // strtoull would turn "-1" into a huge number, so a leading minus is refused. "12x"
            // fails because parsing stops at the x.
            if (text.empty() || *end != '\0' || text[0] == '-')
                return FXWin32::kInvalidData;
            newIds.push_back(value);
        }
    if (auto list = record->get_child_optional("paths"))
        for (const auto& entry : *list)
            newPaths.push_back(entry.second.data());
    ids.swap(newIds);
    paths.swap(newPaths);
    return 0;
}
