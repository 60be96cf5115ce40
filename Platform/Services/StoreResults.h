#pragma once
#include <cstdint>
#include <string>

// The job's results store: where the records of one job are kept. Stand-in: the per-job folder
// <job-results root>/jobs/<job id> (created 0750). Every request for the backup-results file
// (kind 1) answers a new, empty file "backup_<job id>_<n>.log" of that folder, created there
// exclusively (0640), so no two callers, in this process or another, ever share one.
class StoreResults
{
public:
    static constexpr int kBackupResults = 1;

    StoreResults(uint32_t realmsetId, int64_t jobId, bool bReadOnly);
    ~StoreResults();

    // 0 with the path of a new results file of that kind; non-zero (an errno value, or EINVAL
    // for an unknown kind) when none could be made, the path then naming what could not be made
    // (the folder, or the file in it; untouched for EINVAL).
    int openRaw(int kind, std::string& path);
    // Ends the use of the store (the files stay for the job manager); 0.
    int cleanUp(const char* reserved = nullptr);
    // The folder that holds this job's results.
    std::string GetFolder() const;

private:
    uint32_t m_realmsetId;
    int64_t m_jobId;
    bool m_bReadOnly;
};
