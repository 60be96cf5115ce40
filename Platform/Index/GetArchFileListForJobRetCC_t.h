#pragma once
#include <cstdint>
#include <string>

// The types of archive file the jobs read: a data archive file (a direct-index job asks for the
// job's first) and a metadata archive file (snapshot copies read a catalog from the last of a
// cycle). The archive manager lists others, which no job reads.
const uint64_t kDataArchiveFile = 1;
const uint64_t kMetadataArchiveFile = 6;

// One archive file of a job as the archive manager lists it. All numbers start at 0. The fields
// the jobs read carry names; the others are kept in their places.
struct GetArchFileListForJobRetCC_t
{
    uint64_t jobId = 0;           // the record's first field
    uint64_t reserved2 = 0;
    uint64_t reserved3 = 0;
    uint64_t archFileId = 0;      // the archive file's id
    uint64_t backupType = 0;      // 1: an archive file of a full backup
    uint64_t reserved6 = 0;
    uint64_t fileType = 0;        // kDataArchiveFile, kMetadataArchiveFile, ...
    uint64_t creationTime = 0;    // Unix seconds
    uint64_t reserved9 = 0;
    uint64_t reserved10 = 0;
    std::string text;
    bool isSnap = false;          // an archive file of a snapshot backup
};
