#include "Platform/Config/DistributedSubclient.h"

DistributedSubclient::DistributedSubclient(CServerFixtures::RecordPtr record) : Subclient(record) {}
DistributedSubclient::~DistributedSubclient() {}

int DistributedSubclient::getClusterType(uint64_t, int& type) const
{
    return QueryInteger("getClusterType", "options.clusterType", type);
}

int DistributedSubclient::getDataAccessNodes(std::string& messageText) const
{
    return QueryText("getDataAccessNodes", "options.dataAccessNodesXml", messageText);
}

std::string DistributedSubclient::getErrorString(int status) const
{
    switch (status)
    {
    case 0: return "Success";
    case 13: return "Stored value has the wrong kind";
    case 1168: return "Not found";
    }
    return "Configuration query failed with status " + std::to_string(status);
}
