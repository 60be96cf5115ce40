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

int EvTask::ScriptedFailure(const char* query) const
{
    if (!m_record)
        return 0;
    auto status = m_record->get_optional<int>(std::string("fail.") + query);
    return status ? *status : 0;
}

int EvTask::getXMLOptions(std::string& xml)
{
    if (int status = ScriptedFailure("getXMLOptions"))
        return status;
    if (!m_record)
        return 1168;
    auto found = m_record->get_optional<std::string>("xmlOptions");
    if (!found)
        return 1168;
    xml = *found;
    return 0;
}

int EvTask::getTypedOptionString(uint32_t optionId, std::string& value)
{
    if (int status = ScriptedFailure("getTypedOptionString"))
        return status;
    value.clear();
    int status = getOptionString(optionId, value, nullptr);
    return status == 1168 ? 0 : status;
}

int EvTask::getTypedOptionUInt64(uint32_t optionId, uint64_t& value)
{
    if (int status = ScriptedFailure("getTypedOptionUInt64"))
        return status;
    std::string text;
    int status = getOptionString(optionId, text, nullptr);
    if (status == 1168)
    {
        value = 0;
        return 0;
    }
    if (status != 0)
        return status;
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0)
        return 13;
    value = parsed;
    return 0;
}
