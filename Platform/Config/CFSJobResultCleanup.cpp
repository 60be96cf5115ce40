/*
 * Decides by the server record's list, or by a built-in pair of types when there is none.
 */
#include "Platform/Config/CFSJobResultCleanup.h"

#include <string>

#include "Platform/Config/CServerFixtures.h"

bool CFSJobResultCleanup::IsScanJobTypeQualifiedForCleanup(uint32_t jobType)
{
    CServerFixtures::RecordPtr server = CServerFixtures::ServerRecord();
    auto list = server->get_child_optional("cleanupJobTypes");
    // A list that is present but empty qualifies no type.
    if (!list)
        return jobType == 2 || jobType == 5;
    for (const auto& item : *list)
        if (item.second.data() == std::to_string(jobType))
            return true;
    return false;
}
