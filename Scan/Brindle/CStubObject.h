#pragma once
#include <cstdint>
#include <memory>
#include <string>

// One identified stub: who owns it, which archive file holds its data, and when it was migrated.
class CStubObject
{
public:
    // True when the stub's type is 1 (pruning then skips its ownership check).
    bool bStubTypeOne = false;
    std::string strAppGUID;
    int64_t nAppId = -1;
    // The archive-file reference: realmset number, then the two values of the file; used together.
    uint64_t nArchiveRef1 = 0;
    uint64_t nArchiveRef2 = 0;
    uint64_t nArchiveRef3 = 0;
    // Unix seconds.
    int64_t nMigrationTime = 0;
};

typedef std::shared_ptr<CStubObject> CStubObjectPtr;
