#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/CConfigEntity.h"

// The agent instance of an application id: fixture object "instance" of the subclient
// ("id", default 1; "name", default "Instance001").
class Instance : public CConfigEntity
{
public:
    explicit Instance(CServerFixtures::RecordPtr subclientRecord);
    ~Instance() override;

    template <typename T>
    int getInstanceId(T& id) const { return QueryInteger("getInstanceId", "id", id, T(1)); }
    int getInstanceName(std::string& name) const;
    // Numeric id, 0 when the fixture holds none readable.
    uint64_t getId() const;
};
