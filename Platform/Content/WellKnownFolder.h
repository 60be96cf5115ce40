#pragma once
#include <cstdint>
#include <string>

// Housekeeping of the well-known-folder mapping files of a job-results folder.
class WellKnownFolder
{
public:
    // The users' moniker mapping a job writes into its results folder.
    static constexpr const char* kMappingFileName = "USER_MONIKER_ABSMAP_TMP.qdf";

    // Removes the users' moniker mapping that an earlier job left in the folder, so that a mapping that cannot be generated now is never
    // taken for this job's. Failures are logged only.
    static void CleanupMappingFile(const std::string& folder, int64_t lastJobId);
};
