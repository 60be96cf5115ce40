#include "Platform/SnapDiff/IdentifyScanJobTypeSnapDiff.h"

#include <set>

#include "Platform/Config/CServerFixtures.h"

int IdentifyScanJobTypeSnapDiff(const std::list<std::string>& scanContent)
{
    if (scanContent.empty())
        return 0;
    CServerFixtures::RecordPtr server = CServerFixtures::ServerRecord();
    if (!server)
        return 0;
    auto capable = server->get_child_optional("snapDiffCapableContent");
    if (!capable)
        return 0;
    std::set<std::string> paths;
    if (capable->empty() && !capable->data().empty())
        paths.insert(capable->data());
    for (const auto& item : *capable)
        paths.insert(item.second.data());
    for (const std::string& path : scanContent)
    {
        if (paths.find(path) == paths.end())
            return 0;
    }
    return 1;
}
