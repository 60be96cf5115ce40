#pragma once
#include "Platform/Config/DistributedSubclient.h"

// A subclient of a GPFS cluster (fixture "kind": "gpfs").
class GPFSSubclient : public DistributedSubclient
{
public:
    explicit GPFSSubclient(CServerFixtures::RecordPtr record);
    ~GPFSSubclient() override;

    int getUseGPFSSnapShot(bool& flag) const;   // ("gpfsSnapshot")
};
