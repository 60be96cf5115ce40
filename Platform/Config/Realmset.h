#pragma once
#include <cstdint>

#include "Platform/Config/CConfigEntity.h"

// The realmset (deployment) of an application id.
class Realmset : public CConfigEntity
{
public:
    explicit Realmset(CServerFixtures::RecordPtr subclientRecord);
    ~Realmset() override;

    // Fixture key "realmset".
    template <typename T>
    int getRealmsetId(T& id) const { return QueryInteger("getRealmsetId", "realmset", id); }
};
