#include "Platform/Config/CAdminSnapshotSource.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "Base/CShellWord.h"
#include "Base/FXPath.h"
#include "Platform/Config/CServerFixtures.h"

namespace
{
bool IsRegularFile(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
}  // namespace

bool CAdminSnapshotSource::UsableFolder(const std::string& source, unsigned long long job, std::string& cause,
                                        std::string& remedy)
{
    std::string image, imageSubclient;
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
            const bool bImage = bBlockLevel && IsRegularFile(path);
            if (bImage && image.empty() && FXPath::IsDescendantOf(path, source, false))
            {
                image = path;
                imageSubclient = std::to_string(realmset) + ":" + std::to_string(number);
            }
            // Content read file by file that is the folder, lies in it or holds it can use it.
            if (!bImage && (FXPath::IsDescendantOf(path, source, true) || FXPath::IsDescendantOf(source, path, true)))
                return true;
        }
    }
    if (image.empty())
        return true;
    cause = "[" + source + "] is a folder that holds the content of subclient " + imageSubclient +
            ", which is backed up at block level (option blockLevelBackup=1): the subclient's content is the image file [" +
            image + "], and its catalog and copies read the snapshot of that file. No subclient reads this folder file by file.";
    remedy = "Take the snapshot of the image file instead: skerro-admin snapshot take --job " + std::to_string(job) +
             " --source " + image + ".";
    return false;
}

bool CAdminSnapshotSource::Usable(const std::string& source, unsigned long long job, std::string& cause, std::string& remedy)
{
    struct stat status;
    // A path that is not there, or neither a file nor a folder, is the copy's to judge.
    if (lstat(source.c_str(), &status) != 0)
        return true;
    if (S_ISDIR(status.st_mode))
        return UsableFolder(source, job, cause, remedy);
    if (!S_ISREG(status.st_mode))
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
             " --source " + CShellWord::Quote(folder) + ".";
    return false;
}
