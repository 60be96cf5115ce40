/*
 * Answers questions about a job's task options from a record that the constructor loads once. The
 * option getters all fetch their text through getOptionString and then convert it, so a load
 * problem, an absent record and an absent option are told apart in one place. The typed getters
 * and getXMLOptions look for a scripted failure before anything else. Apart from
 * getTypedOptionString, which clears its output first, a getter that fails leaves the caller's
 * value alone.
 */
#include "Platform/JobManager/EvTask.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CConfigEntity.h"

EvTask::EvTask(int64_t jobId, int, int, bool) : m_llJobId(jobId)
{
    // An id of zero or less loads nothing and leaves the record empty.
    if (jobId > 0)
        m_record = CServerFixtures::LoadShared(CAgentHome::ServerDirectory() + "/tasks/" + std::to_string(jobId) +
                                               ".json", m_loadProblem);
}

CZuError EvTask::LoadProblem() const
{
    // The location is pushed onto a copy, so repeated queries do not pile up on the stored error.
    CZuError problem = m_loadProblem;
    return problem.IsError() ? problem.Push(FXLOC) : problem;
}

CZuError EvTask::getOptionString(uint32_t optionId, std::string& value, void*)
{
    // Must come before the record check: reported as kNotFound, a file that failed to load would
    // look to the typed getters like an option that is not set.
    if (m_loadProblem.IsError())
        return LoadProblem();
    if (!m_record)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Job %lld has no task options", (long long)m_llJobId);
    auto found = m_record->get_optional<std::string>("options." + std::to_string(optionId));
    if (!found)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Task option %u of job %lld is not set", optionId,
                                       (long long)m_llJobId);
    value = *found;
    return CZuError::Success();
}

CZuError EvTask::getOptionInt(uint32_t optionId, int& value, void*)
{
    std::string text;
    CZuError error = getOptionString(optionId, text, nullptr);
    if (error.IsError())
        return error;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8. errno is cleared beforehand because strtol does
    // not reset it. Where long has 64 bits, 3000000000 parses without an error and only the
    // INT32_MAX test rejects it.
    long parsed = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Task option %u of job %lld [%s] is no number",
                                       optionId, (long long)m_llJobId, text.c_str());
    value = int(parsed);
    return CZuError::Success();
}

CZuError EvTask::getOptionBool(uint32_t optionId, bool& value, void*)
{
    std::string text;
    CZuError error = getOptionString(optionId, text, nullptr);
    if (error.IsError())
        return error;
    bool parsed = false;
    if (!CConfigEntity::ParseBoolText(text, parsed))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Task option %u of job %lld [%s] is no yes/no value",
                                       optionId, (long long)m_llJobId, text.c_str());
    value = parsed;
    return CZuError::Success();
}

CZuError EvTask::ScriptedFailure(const char* query) const
{
    if (!m_record)
        return CZuError::Success();
    // The dot separates levels, so the query getXMLOptions is looked up under "fail" as
    // "getXMLOptions". A status of 0 counts as no failure.
    auto status = m_record->get_optional<int>(std::string("fail.") + query);
    if (!status || *status == 0)
        return CZuError::Success();
    return CConfigEntity::StatusError(
        FXLOC, *status, (std::string(query) + " of the task options of job " + std::to_string(m_llJobId)).c_str());
}

CZuError EvTask::getXMLOptions(std::string& xml)
{
    CZuError error = ScriptedFailure("getXMLOptions");
    if (error.IsError())
        return error;
    if (m_loadProblem.IsError())
        return LoadProblem();
    if (!m_record)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Job %lld has no task options", (long long)m_llJobId);
    auto found = m_record->get_optional<std::string>("xmlOptions");
    if (!found)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "The task options of job %lld hold no option document",
                                       (long long)m_llJobId);
    xml = *found;
    return CZuError::Success();
}

CZuError EvTask::getTypedOptionString(uint32_t optionId, std::string& value)
{
    CZuError error = ScriptedFailure("getTypedOptionString");
    if (error.IsError())
        return error;
    value.clear();
    error = getOptionString(optionId, value, nullptr);
    // Just kNotFound becomes success, with the value cleared above; this covers a job without a
    // record as well. Other errors pass through.
    return FXErrorUtil::IsWin32(error, FXWin32::kNotFound) ? CZuError::Success() : error;
}

CZuError EvTask::getTypedOptionUInt64(uint32_t optionId, uint64_t& value)
{
    CZuError error = ScriptedFailure("getTypedOptionUInt64");
    if (error.IsError())
        return error;
    std::string text;
    error = getOptionString(optionId, text, nullptr);
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        value = 0;
        return CZuError::Success();
    }
    if (error.IsError())
        return error;
    char* end = nullptr;
    errno = 0;
    // Base 10, unlike getOptionInt: "010" is 10, and "0x10" stops at the x and is rejected.
    // strtoull accepts a minus sign and would turn "-1" into 18446744073709551615 without setting
    // errno, hence the test of the first character.
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "Task option %u of job %lld [%s] is no unsigned 64-bit number", optionId,
                                       (long long)m_llJobId, text.c_str());
    value = parsed;
    return CZuError::Success();
}
