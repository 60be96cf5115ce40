#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/CServerFixtures.h"

// The task options of a job. Stand-in: the fixture "<server folder>/tasks/<job id>.json", object
// "options" keyed by the decimal option id. A missing file or option answers 1168.
class EvTask
{
public:
    EvTask(int64_t jobId, int, int, bool);
    int getOptionInt(uint32_t optionId, int& value, void* context);
    int getOptionString(uint32_t optionId, std::string& value, void* context);
    // A yes/no option (true/false, yes/no, y/n, on/off, 1/0); another text answers 13.
    int getOptionBool(uint32_t optionId, bool& value, void* context);

private:
    CServerFixtures::RecordPtr m_record;
};
