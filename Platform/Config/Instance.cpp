/*
 * Reads an instance's name and id, with defaults for absent values.
 */
#include "Platform/Config/Instance.h"

Instance::Instance(CServerFixtures::RecordPtr subclientRecord) : CConfigEntity(subclientRecord, "instance") {}
Instance::~Instance() {}

int Instance::getInstanceName(std::string& name) const
{
    return QueryText("getInstanceName", "name", name, "Instance001");
}

// Folds the query status into the value: a failed query gives 0.
uint64_t Instance::getId() const
{
    uint64_t id = 0;
    return QueryInteger("getInstanceId", "id", id, uint64_t(1)) == 0 ? id : 0;
}
