#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Config/CServerFixtures.h"

// The task options of a job. Stand-in: the fixture "<server folder>/tasks/<job id>.json", object
// "options" keyed by the decimal option id. A missing file or option answers Win32 kNotFound; the
// error names the job and the option.
//
// The job's whole option document (a TMMsg::JobOption as XML) is the fixture's text "xmlOptions";
// the typed options of the ad-hoc job are the same "options" entries, where an option the task
// does not carry reads as empty (0). "fail" = {"<query name>": "<status>"} makes getXMLOptions,
// getTypedOptionString or getTypedOptionUInt64 answer that status as a Win32 error.
class EvTask
{
public:
    EvTask(int64_t jobId, int, int, bool);
    CZuError getOptionInt(uint32_t optionId, int& value, void* context);
    CZuError getOptionString(uint32_t optionId, std::string& value, void* context);
    // A yes/no option (true/false, yes/no, y/n, on/off, 1/0); another text answers kInvalidData.
    CZuError getOptionBool(uint32_t optionId, bool& value, void* context);
    // The option document; kNotFound when the task has none.
    CZuError getXMLOptions(std::string& xml);
    // A typed option: absent reads as "" (0) with success; a number that is not a decimal
    // unsigned 64-bit value answers kInvalidData.
    CZuError getTypedOptionString(uint32_t optionId, std::string& value);
    CZuError getTypedOptionUInt64(uint32_t optionId, uint64_t& value);

private:
    // The scripted failure of a query, success when none.
    CZuError ScriptedFailure(const char* query) const;

    // Why a task file that is there was not loaded (refused, malformed): every query answers it.
    CZuError LoadProblem() const;

    int64_t m_llJobId;
    CServerFixtures::RecordPtr m_record;
    CZuError m_loadProblem;
};
