#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/Subclient.h"

// A subclient of a distributed file system (fixture "kind": "distributed" or "gpfs").
class DistributedSubclient : public Subclient
{
public:
    explicit DistributedSubclient(CServerFixtures::RecordPtr record);
    ~DistributedSubclient() override;

    // Cluster type ("clusterType"): 2 Hadoop, 3 GPFS, 11 Gluster, 13 Lustre. The instance id is
    // accepted for the caller's sake; the fixture holds one type per subclient.
    int getClusterType(uint64_t instanceId, int& type) const;
    // The data access nodes as message text ("dataAccessNodesXml").
    int getDataAccessNodes(std::string& messageText) const;
    // Text of a status returned by this subclient's queries.
    std::string getErrorString(int status) const;
};
