#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/CServerFixtures.h"

// The task options of a job. Stand-in: the fixture "<server folder>/tasks/<job id>.json", object
// "options" keyed by the decimal option id. A missing file or option answers 1168.
//
// The job's whole option document (a TMMsg::JobOption as XML) is the fixture's text "xmlOptions";
// the typed options of the ad-hoc job are the same "options" entries, where an option the task
// does not carry reads as empty (0). "fail" = {"<query name>": "<status>"} makes getXMLOptions,
// getTypedOptionString or getTypedOptionUInt64 answer that status.
class EvTask
{
public:
    EvTask(int64_t jobId, int, int, bool);
    int getOptionInt(uint32_t optionId, int& value, void* context);
    int getOptionString(uint32_t optionId, std::string& value, void* context);
    // A yes/no option (true/false, yes/no, y/n, on/off, 1/0); another text answers 13.
    int getOptionBool(uint32_t optionId, bool& value, void* context);
    // The option document; 1168 when the task has none.
    int getXMLOptions(std::string& xml);
    // A typed option: absent reads as "" (0) with status 0; a number that is not a decimal
    // unsigned 64-bit value answers 13.
    int getTypedOptionString(uint32_t optionId, std::string& value);
    int getTypedOptionUInt64(uint32_t optionId, uint64_t& value);

private:
    // The scripted status of a query, 0 when none.
    int ScriptedFailure(const char* query) const;

    CServerFixtures::RecordPtr m_record;
};
