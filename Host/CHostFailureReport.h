#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// Tells the job manager of a scan phase that failed before the scan engine could reach it (a
// malformed command line, a job type that cannot be identified, a missing subclient), so the job
// does not wait for a phase that never reports. Needs the job id ("-j") of the command line; the
// token ("-jt") is passed on as given.
class CHostFailureReport
{
public:
    // Sends the error as the job's pending cause ("scan failed" with its text) and completes the
    // phase as failed. Success when the job manager took both; otherwise why it was not told (what
    // the journal write or the job manager answered), for the person to read: the log may be
    // where the cause is, and so cannot be written to. `llJobId` names the job (0 when the command
    // line names none).
    static CZuError Send(const std::vector<std::string>& jobArguments, const CZuError& error, int64_t& llJobId);
};
