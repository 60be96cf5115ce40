/*
 * Adds cluster queries to Subclient, each reading one option of the record through the inherited
 * query helpers, and turns the statuses they return into text.
 */
#include "Platform/Config/DistributedSubclient.h"

#include "Base/FXWin32Error.h"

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
    case FXWin32::kInvalidData: return "Stored value has the wrong kind";
    case FXWin32::kNotFound: return "Not found";
    }
    // Any other status keeps its number in the text, so 5 reads "Configuration query failed with
    // status 5".
    return "Configuration query failed with status " + std::to_string(status);
}
