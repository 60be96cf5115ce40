#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// Why a job's journal, through which its job manager is told, cannot be written, as a person reads
// it: what could not be done to which file or folder and the system's answer ("<home>/Jobs cannot
// be read (Permission denied)"); the error's cause lines for any other failure.
class CJobJournalRefusal
{
public:
    static std::string Text(int64_t jobId, const CZuError& error);
};
