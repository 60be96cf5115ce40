/*
 * Decides whether a snapshot of a file or folder suits the way subclients read their content, and
 * explains a refusal. Usable sorts the source by file type and hands folders to UsableFolder. Both
 * walk the configured content through AnyContentPath: the visitor ends the walk at the first
 * content that can use the source, and until then remembers the first content that conflicts with
 * it. A source is refused only when a conflict was remembered and nothing could use it, so one
 * unrelated to any content passes; cause and remedy are written only on refusal.
 */
#include "Platform/Config/CAdminSnapshotSource.h"

#include <sys/stat.h>

#include <functional>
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

// Every content path of every subclient, with the subclient ("2:17") and whether it is backed up
// at block level, until visit returns true; true when it did.
bool AnyContentPath(const std::function<bool(const std::string& subclient, bool bBlockLevel, const std::string& path)>& visit)
{
    for (const auto& [realmset, number] : CServerFixtures::ListSubclients())
    {
        CServerFixtures::RecordPtr record = CServerFixtures::FindSubclient(realmset, number);
        if (!record)
            continue;
        // A missing option counts as "0", so the subclient is read file by file.
        const bool bBlockLevel = record->get<std::string>("options.blockLevelBackup", "0") == "1";
        auto content = record->get_child_optional("content");
        if (!content)
            continue;
        const std::string subclient = std::to_string(realmset) + ":" + std::to_string(number);
        for (const auto& entry : *content)
            if (visit(subclient, bBlockLevel, entry.second.data()))
                return true;
    }
    return false;
}
}  // namespace

bool CAdminSnapshotSource::UsableFolder(const std::string& source, unsigned long long job, std::string& cause,
                                        std::string& remedy)
{
    std::string image, imageSubclient;
    const bool bReadFileByFile = AnyContentPath([&](const std::string& subclient, bool bBlockLevel, const std::string& path) {
        // Block level alone is not enough: content of such a subclient that is a folder, or is not
        // there, is treated below like content read file by file.
        const bool bImage = bBlockLevel && IsRegularFile(path);
        if (bImage && image.empty() && FXPath::IsDescendantOf(path, source, false))
        {
            image = path;
            imageSubclient = subclient;
        }
        // Content read file by file that is the folder, lies in it or holds it can use it.
        return !bImage && (FXPath::IsDescendantOf(path, source, true) || FXPath::IsDescendantOf(source, path, true));
    });
    if (bReadFileByFile)
        return true;
    if (image.empty())
        return true;
    cause = "[" + source + "] is a folder that holds the content of subclient " + imageSubclient +
            ", which is backed up at block level (option blockLevelBackup=1): the subclient's content is the image file [" +
            image + "], and its catalog and copies read the snapshot of that file. No subclient reads this folder file by file.";
    remedy = "Take the snapshot of the image file instead: skerro-admin snapshot take --job " + std::to_string(job) +
             " --source " + CShellWord::Quote(image) + ".";
    return false;
}

bool CAdminSnapshotSource::Usable(const std::string& source, unsigned long long job, std::string& cause, std::string& remedy)
{
    // A symbolic link is judged as itself, not as its target, so even a link to a folder passes as
    // neither file nor folder.
    struct stat status;
    // A path that is not there, or neither a file nor a folder, is the copy's to judge.
    if (lstat(source.c_str(), &status) != 0)
        return true;
    if (S_ISDIR(status.st_mode))
        return UsableFolder(source, job, cause, remedy);
    if (!S_ISREG(status.st_mode))
        return true;
    std::string holder, holderContent;
    // The walk goes on after a holder is found, because a later subclient may still have the file
    // as its image. With "/data" read file by file by 2:17 and "/data/disk.img" at block level in
    // 2:18, the source "/data/disk.img" is usable. The image must match the source's spelling
    // exactly.
    const bool bImageOfItsOwn = AnyContentPath([&](const std::string& subclient, bool bBlockLevel, const std::string& path) {
        if (bBlockLevel && path == source)
            return true;
        if (!bBlockLevel && holder.empty() && FXPath::IsDescendantOf(source, path, true))
        {
            holder = subclient;
            holderContent = path;
        }
        return false;
    });
    if (bImageOfItsOwn)
        return true;
    if (holder.empty())
        return true;
    cause = "[" + source + "] is a file within the content [" + holderContent + "] of subclient " + holder +
            ", which is backed up file by file: its catalog reads the snapshot of a folder. A snapshot of a file serves "
            "only a block-level subclient (option blockLevelBackup=1) whose content is that file.";
    // Content that is the file itself is read in the snapshot of the folder that holds it.
    std::string folder = holderContent, name;
    // For the source "/data/a.txt", content "/data" is suggested as it stands, while content
    // "/data/a.txt" is cut to its parent "/data"; if the split fails, a placeholder stands in the
    // command.
    if (holderContent == source && FXPath::SplitParentPath(source, folder, name).IsError())
        folder = "<folder>";
    remedy = "Take the snapshot of the folder instead: skerro-admin snapshot take --job " + std::to_string(job) +
             " --source " + CShellWord::Quote(folder) + ".";
    return false;
}
