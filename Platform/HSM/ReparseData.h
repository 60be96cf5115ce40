#pragma once
#include <cstdint>
#include <string>

// The stub data of a migrated file as the HSM library parses it (ParseStubData): the archive file
// that holds the file's data, the stub's kind, the data version, the owning subclient and the
// migration time. The scan constructs it, has the library fill it and reads it; the members are
// in the order the stub data holds them.
struct ReparseData
{
    int32_t version = 1;            // the layout of the stub data
    uint64_t archiveRef1 = 0;       // realmset number of the archive file
    uint64_t archiveRef2 = 0;       // second value of the archive-file reference
    uint64_t archiveRef3 = 0;       // third value of the archive-file reference
    int64_t originalSize = 0;       // size of the file when it was stubbed
    int32_t stubType = 1;           // 1 and 2; only type 2 can be stubbed again from the cache
    std::string dataVersionGUID;    // the archived data's version
    int64_t ownerAppId = 0;         // the subclient that owns the stub
    std::string ownerAppGUID;       // its GUID
    int64_t migrationTime = 0;      // Unix seconds
    int64_t originalMTime = 0;      // modification time of the file when it was stubbed
    // Which file the stub was made of (KJHSMStubIdentity): its file system and inode, and the
    // nanoseconds of its modification time. Stub data written before stubs named their file has
    // none of it (hasIdentity false).
    bool hasIdentity = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t mtimeNsec = 0;
};
