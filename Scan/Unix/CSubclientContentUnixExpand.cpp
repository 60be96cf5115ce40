// Symbolic-link associations of a subclient that follows links.
#include "Scan/Unix/CSubclientContentUnix.h"

#include <algorithm>
#include <map>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/BackupContent.h"
#include "Platform/Config/BackupSet.h"
#include "Platform/Config/ClientApplicationList.h"
#include "Platform/Config/Subclient.h"
#include "Platform/Config/SubclientConf.h"
#include "Platform/Content/UnixSymbolicLink.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CSubclientContent.h"
#include "Scan/Unix/isDuplicate.h"

namespace
{
// Works out which physical paths and links lie behind a subclient's content entries and stores
// them as its symbolic-link associations. The map goes from a content entry to the paths found for
// it. ExpandSubClientContent first gathers the paths of the other subclients in the backup set,
// then resolves its own entries and drops paths the others already hold. Loops are then removed
// one at a time until none is left, and only after that is the map stored. Dropped paths are
// logged and raised as major events.
typedef std::map<std::string, std::vector<std::string>> AssociationMap;


// Major event with two text arguments; without a job-manager client only the log keeps it.
void RaiseMajorEvent(uint32_t eventId, const std::string& first, const std::string& second)
{
    std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
    if (!ptrJobClient)
    {
        LOG(-1, "No job-manager client: event 0x%08X [%s] [%s] not sent", eventId, first.c_str(), second.c_str());
        return;
    }
    *ptrJobClient << first << second;
    ptrJobClient->MajorEvent(eventId, 0, 0);
}

// Adds another subclient's protected paths to the list.
void AddOtherSubclientPaths(const BackupContent& content, const AssociationMap& stored,
                            std::vector<std::string>& otherPaths)
{
    // A subclient without content adds nothing; counting it as "/" would set the whole host
    // against the entries of this subclient.
    if (content.size() == 0)
    {
        LOG(2, "We will not add '/'");
        return;
    }
    // Without stored associations the plain content entries stand for the subclient. "/" is left
    // out here too.
    if (stored.empty())
    {
        for (const std::string* path : content)
            if (*path != "/")
            {
                otherPaths.push_back(*path);
                LOG(2, "    added '%s'", path->c_str());
            }
        return;
    }
    LOG(2, "BS content (files:%u symbolicLinks:%u)", unsigned(content.size()), unsigned(stored.size()));
    for (const auto& entry : stored)
    {
        LOG(2, "  Content '%s'", entry.first.c_str());
        // An entry with an empty path list is represented by its own key. Such entries can arise
        // when the duplicate check below removes every path of an entry.
        if (entry.second.empty())
        {
            if (entry.first != "/")
            {
                otherPaths.push_back(entry.first);
                LOG(2, "    added '%s'", entry.first.c_str());
            }
            continue;
        }
        // With resolved paths present the key itself is not added, only the paths behind it.
        for (const std::string& path : entry.second)
        {
            otherPaths.push_back(path);
            LOG(2, "    added '%s'", path.c_str());
        }
    }
}

// Removes one ancestor that loops back into its own entry; false when there is none.
bool BreakOneLoop(AssociationMap& associations)
{
    // Returns after a single removal because the erase shifts the paths and the indexes no longer
    // fit. The caller repeats the call until it returns false, and each true result takes one path
    // away, so the repetition ends.
    LOG(1, "Data will be sent to KH: (total %u in symbolicLinks)", unsigned(associations.size()));
    for (auto it = associations.begin(); it != associations.end(); ++it)
    {
        LOG(1, "  key:%s:", it->first.c_str());
        std::vector<std::string>& paths = it->second;
        for (size_t i = 0; i < paths.size(); ++i)
        {
            for (size_t j = 0; j < paths.size(); ++j)
            {
                // Only paths of the same content entry are compared. With "/a" and "/a/b" under
                // one key, "/a" is the ancestor and is the one removed.
                if (j == i || !FXPath::IsAncestorOf(paths[j], paths[i], false))
                    continue;
                LOG(0, "path '%s' is ancestor of the '%s' for the same content. This is a loop within the symbolic "
                       "link. Will exclude ancestor from sym_link list.",
                    paths[j].c_str(), paths[i].c_str());
                // The log line and the event have to come before the erase, since both read
                // paths[j].
                RaiseMajorEvent(FXEventId::kLinkLoop, paths[i], paths[j]);
                paths.erase(paths.begin() + j);
                if (paths.empty())
                    associations.erase(it);
                return true;
            }
            LOG(1, "    value:%s:", paths[i].c_str());
        }
    }
    return false;
}

void LogPaths(const char* heading, const std::vector<std::string>& paths)
{
    LOG(2, "%s", heading);
    for (const std::string& path : paths)
        LOG(2, "   :%s:", path.c_str());
}
} // namespace

// Changes the stored associations only in its last step, so an error while reading this or another
// subclient leaves them untouched.
CZuError CSubclientContentUnix::ExpandSubClientContent()
{
    std::shared_ptr<ApplicationId> ptrAppId = GetSubclientContent()->GetApplicationId();
    BackupSet* pBackupSet = ptrAppId ? ptrAppId->getBackupSet(nullptr) : nullptr;
    if (!pBackupSet)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting backup set");
    Subclient* pSubclient = ptrAppId->getSubclient(nullptr);
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting sub-client");
    const uint64_t ullBackupSetId = pBackupSet->getId();
    const uint64_t ullSubclientId = pSubclient->getSubclientId();
    uint64_t ullAppType = 0;
    ptrAppId->getAppType(ullAppType, nullptr);

    std::vector<uint64_t> ids;
    std::vector<std::string> names;
    ClientApplicationList serverLists;
    int result = serverLists.getSubclientList(ids, names, ullAppType, ullBackupSetId, nullptr, 5);
    if (result != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "getSubclientList failed (error: %d)", result);
    LOG(2, "This backup set has %d sub-clients", int(ids.size()));

    std::vector<std::string> otherPaths;
    std::string strOwnName;
    // One pass over the backup set both collects the other subclients' paths and picks up this
    // subclient's name. Its own entries must stay out of otherPaths, or they would be reported as
    // duplicates of themselves.
    for (size_t n = 0; n < ids.size(); ++n)
    {
        LOG(2, "Sub-client ID %ld...", long(ids[n]));
        if (ids[n] == ullSubclientId)
        {
            LOG(2, "Skip our sub-client");
            // The name serves only for messages and events, so a names list shorter than ids gives
            // an empty name instead of an error.
            strOwnName = n < names.size() ? names[n] : std::string();
            continue;
        }
        SubclientConf otherConf(ids[n]);
        Subclient other(otherConf.GetRecordPtr());
        BackupContent content;
        AssociationMap stored;
        result = other.getFiles(content);
        if (result == 0)
            result = other.getSymbolicLinkContentAssociations(stored);
        // Going on with an incomplete list of other paths would let real duplicates through, so
        // one unreadable subclient stops the whole expansion.
        if (result != 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to get Sub Client (files/Links) Content result:%d", result);
        AddOtherSubclientPaths(content, stored, otherPaths);
    }

    AssociationMap associations;
    BackupContent ownContent;
    if (pSubclient->getFiles(ownContent) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to get Sub Client (files) Content");
    // Built after the loop above so that it covers the paths of every other subclient.
    const isDuplicate duplicate(otherPaths);
    for (const std::string* pPath : ownContent)
    {
        const std::string& path = *pPath;
        LOG(2, "Calling getPhysicalPath( '%s', .. )", path.c_str());
        std::string physical;
        // Element 0 is kept free for the physical path, which is filled in after the call; the
        // links follow it.
        std::vector<std::string> links(1);
        if (!UnixSymbolicLink::getPhysicalPath(path, physical, links, false, false))
        {
            LOG(2, "getPhysicalPath return false");
            continue;
        }
        links[0] = physical;
        // With nothing after element 0 no link was met on the way, and the entry needs no
        // association.
        if (links.size() < 2)
        {
            LOG(2, "no symLinks for '%s'", path.c_str());
            continue;
        }
        LogPaths("return symLinks (before duplicate check):", links);
        // Reporting is a separate pass before the removal, so each duplicate is named once in the
        // log and in an event.
        for (const std::string& link : links)
            if (duplicate(link))
            {
                LOG(-1, "path '%s' is a duplicate", link.c_str());
                RaiseMajorEvent(FXEventId::kDuplicateLink, link, strOwnName);
            }
        links.erase(std::remove_if(links.begin(), links.end(), duplicate), links.end());
        LogPaths("return symLinks (after duplicate check):", links);
        // The entry is stored even when the duplicate check left its list empty.
        // AddOtherSubclientPaths then falls back to the key when it reads such an entry for
        // another subclient.
        associations.insert(std::make_pair(path, links));
    }

    while (BreakOneLoop(associations))
    {
    }

    // Runs also when the map is empty, after the loops are gone.
    result = pSubclient->updateSymbolicLinkAssociations(associations, nullptr);
    if (result != 0)
    {
        LOG(-1, "Failed to store the symbolic-link associations of sub-client [%s], result=%d", strOwnName.c_str(),
            result);
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to store symbolic link associations, result:%d", result);
    }
    return CZuError::Success();
}
