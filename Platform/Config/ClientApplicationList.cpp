/*
 * Answers questions about a client's applications from the records of CServerFixtures. Methods
 * return 0 or an error status and write their outputs only on success. The two subclient searches
 * walk the same list and filter it by comparing record fields as text, with a default standing in
 * for a field that is absent.
 */
#include "Platform/Config/ClientApplicationList.h"

#include <cstdlib>

#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"

namespace
{
std::string Text(const CServerFixtures::Record& record, const char* key, const char* def = "")
{
    return record.get<std::string>(key, def);
}
} // namespace

ClientApplicationList::ClientApplicationList() {}
ClientApplicationList::~ClientApplicationList() {}

int ClientApplicationList::getBackupConfigNodesXML(ApplicationId* appId, std::string& xml, bool, int, bool, void*)
{
    if (!appId)
        return FXWin32::kInvalidParameter;
    // When the subclient cannot be had, the reason is read from the ApplicationId, so the order of
    // these two calls matters.
    Subclient* subclient = appId->getSubclient();
    if (!subclient)
        return int(appId->getLastError());
    if (int s = subclient->FailStatus("getBackupConfigNodesXML"))
        return s;
    std::string text;
    // A subclient without backup configuration nodes gets the server's empty node list.
    if (subclient->getProperty("options.backupConfigNodesXml", text) != 0 || text.empty())
        text = "<App_BackupConfigurationNodes/>";
    xml = text;
    return 0;
}

int ClientApplicationList::getBackupConfigNodesXML(const std::string& appIdText, std::string& xml, bool a, int b,
                                                   bool c, void* context)
{
    // The temporary ApplicationId lives only for this call; the answer is copied into xml before
    // it goes away.
    ApplicationId appId(appIdText);
    return getBackupConfigNodesXML(&appId, xml, a, b, c, context);
}

int ClientApplicationList::getModifiedFileList(const std::string&, std::string& response, void*)
{
    CServerFixtures::RecordPtr server = CServerFixtures::ServerRecord();
    // The entity is built just to ask whether the server record scripts a failure for this method.
    if (int s = CConfigEntity(server, "").FailStatus("getModifiedFileList"))
        return s;
    response = Text(*server, "modifiedFileListResponse");
    return 0;
}

int ClientApplicationList::getSubclientList(std::vector<uint64_t>& ids, std::vector<std::string>& names,
                                            uint64_t appType, uint64_t backupSetId, void*, int)
{
    std::vector<uint64_t> foundIds;
    std::vector<std::string> foundNames;
    for (const auto& pair : CServerFixtures::ListSubclients())
    {
        CServerFixtures::RecordPtr r = CServerFixtures::FindSubclient(pair.first, pair.second);
        // The comparison is textual, so a stored "029" does not match 29. A record with neither
        // field counts as application type 29 in backup set 1.
        if (!r || Text(*r, "appType", "29") != std::to_string(appType) ||
            Text(*r, "backupSet.id", "1") != std::to_string(backupSetId))
            continue;
        // A record without its own id uses the number it is listed under. The nested temporaries
        // last until the end of the statement, so their c_str() pointers stay valid for strtoull.
        foundIds.push_back(strtoull(Text(*r, "id", std::to_string(pair.second).c_str()).c_str(), nullptr, 10));
        foundNames.push_back(Text(*r, "name", "default"));
    }
    // Replaces whatever the caller's vectors held. No match gives two empty vectors and status 0,
    // and the same index in both refers to the same subclient.
    ids.swap(foundIds);
    names.swap(foundNames);
    return 0;
}

int ClientApplicationList::getDefaultBackupSet(uint64_t clientId, uint64_t appTypeId, uint64_t instanceId,
                                               uint64_t& backupSetId, std::string& backupSetName, void*)
{
    std::string clientName;
    // Records name their client by name, so the id has to be translated before the search.
    if (!CServerFixtures::FindClientById(clientId, &clientName))
        return FXWin32::kNotFound;
    for (const auto& pair : CServerFixtures::ListSubclients())
    {
        CServerFixtures::RecordPtr r = CServerFixtures::FindSubclient(pair.first, pair.second);
        // All four conditions must hold, and the first record that meets them decides the answer.
        // Without a subclient marked as default the result is kNotFound, even if the instance has
        // others.
        if (!r || Text(*r, "client") != clientName || Text(*r, "appType", "29") != std::to_string(appTypeId) ||
            Text(*r, "instance.id", "1") != std::to_string(instanceId) ||
            !CConfigEntity::IsYesText(Text(*r, "options.defaultSubclient")))
            continue;
        backupSetId = strtoull(Text(*r, "backupSet.id", "1").c_str(), nullptr, 10);
        backupSetName = Text(*r, "backupSet.name", "defaultBackupSet");
        return 0;
    }
    return FXWin32::kNotFound;
}
