/*
 * Asks the archive manager for a realmset's id through a client made for each lookup; a failed
 * query is logged and answered as 0.
 */
#include "Platform/Index/RealmsetMapper.h"

#include "Base/CLogWriter.h"
#include "Platform/Index/ArMgrClientAPI.h"

RealmsetMapper::~RealmsetMapper() {}

uint64_t RealmsetMapper::numberToId(uint64_t realmsetNumber)
{
    uint64_t id = 0;
    ArMgrClientAPI client;
    const int status = client.getRealmsetId(realmsetNumber, id);
    if (status != 0)
    {
        LOG(-1, "Cannot map realmset number %llu, status %d", static_cast<unsigned long long>(realmsetNumber), status);
        return 0;
    }
    return id;
}
