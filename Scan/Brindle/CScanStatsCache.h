#pragma once
#include <cstdint>
#include <memory>
#include <string>

// The totals of an archive-and-delete job, read once from its delete logs (those of every attempt
// of the job).
class CScanStatsCache
{
public:
    // The number of volumes (output resources) when the totals were taken.
    int32_t nCollectFiles = 0;
    // Valid delete-log lines: files selected for deletion.
    int64_t llFilesFound = 0;
    // Lines whose removal succeeded.
    int64_t llFilesDeleted = 0;
    // Size on disk of all valid lines, and of the deleted files.
    uint64_t ullTotalDataSize = 0;
    uint64_t ullDeletedDataSize = 0;
    // Of the deleted files, those an earlier attempt of the job deleted.
    int64_t llDeletedEarlier = 0;
    // The delete logs read and their folder.
    int32_t nDeleteLogs = 0;
    std::string strDeleteLogFolder;
};

typedef std::shared_ptr<CScanStatsCache> CScanStatsCachePtr;
