#include "Platform/Config/CAdminSnapshotSource.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "Base/FXPath.h"
#include "Platform/Config/CServerFixtures.h"

bool CAdminSnapshotSource::Usable(const std::string& source, unsigned long long job, std::string& cause, std::string& remedy)
{
    struct stat status;
    // What is not a file is the copy's to judge (a folder, or a path that is not there).
    if (lstat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return true;
    std::string holder, holderContent;
    for (const auto& [realmset, number] : CServerFixtures::ListSubclients())
    {
        CServerFixtures::RecordPtr record = CServerFixtures::FindSubclient(realmset, number);
        if (!record)
            continue;
        const bool bBlockLevel = record->get<std::string>("options.blockLevelBackup", "0") == "1";
        auto content = record->get_child_optional("content");
        if (!content)
            continue;
        for (const auto& entry : *content)
        {
            const std::string path = entry.second.data();
            if (bBlockLevel && path == source)
                return true;
            if (!bBlockLevel && holder.empty() && FXPath::IsDescendantOf(source, path, true))
            {
                holder = std::to_string(realmset) + ":" + std::to_string(number);
                holderContent = path;
            }
        }
    }
    if (holder.empty())
        return true;
    cause = "[" + source + "] is a file within the content [" + holderContent + "] of subclient " + holder +
            ", which is backed up file by file: its catalog reads the snapshot of a folder. A snapshot of a file serves "
            "only a block-level subclient (option blockLevelBackup=1) whose content is that file.";
    // Content that is the file itself is read in the snapshot of the folder that holds it.
    std::string folder = holderContent, name;
    if (holderContent == source && FXPath::SplitParentPath(source, folder, name).IsError())
        folder = "<folder>";
    remedy = "Take the snapshot of the folder instead: skerro-admin snapshot take --job " + std::to_string(job) +
             " --source " + folder + ".";
    return false;
}
