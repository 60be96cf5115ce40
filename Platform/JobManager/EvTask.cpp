#include "Platform/JobManager/EvTask.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include "Base/CAgentHome.h"
#include "Platform/Config/CConfigEntity.h"

EvTask::EvTask(int64_t jobId, int, int, bool)
{
    if (jobId > 0)
        m_record = CServerFixtures::LoadShared(CAgentHome::ServerDirectory() + "/tasks/" + std::to_string(jobId) +
                                               ".json");
}

int EvTask::getOptionString(uint32_t optionId, std::string& value, void*)
{
    if (!m_record)
        return 1168;
    auto found = m_record->get_optional<std::string>("options." + std::to_string(optionId));
    if (!found)
        return 1168;
    value = *found;
    return 0;
}

int EvTask::getOptionInt(uint32_t optionId, int& value, void*)
{
    std::string text;
    int status = getOptionString(optionId, text, nullptr);
    if (status != 0)
        return status;
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX)
        return 13;
    value = int(parsed);
    return 0;
}

int EvTask::getOptionBool(uint32_t optionId, bool& value, void*)
{
    std::string text;
    int status = getOptionString(optionId, text, nullptr);
    if (status != 0)
        return status;
    bool parsed = false;
    if (!CConfigEntity::ParseBoolText(text, parsed))
        return 13;
    value = parsed;
    return 0;
}
