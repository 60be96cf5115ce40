/*
 * Adds the GPFS snapshot option to a distributed subclient, returning the status of QueryBool.
 */
#include "Platform/Config/GPFSSubclient.h"

GPFSSubclient::GPFSSubclient(CServerFixtures::RecordPtr record) : DistributedSubclient(record) {}
GPFSSubclient::~GPFSSubclient() {}

int GPFSSubclient::getUseGPFSSnapShot(bool& flag) const
{
    return QueryBool("getUseGPFSSnapShot", "options.gpfsSnapshot", flag);
}
