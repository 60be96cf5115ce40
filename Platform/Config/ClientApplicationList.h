#pragma once
#include <cstdint>
#include <string>
#include <vector>

class ApplicationId;

// Server-side lists of a client's applications.
class ClientApplicationList
{
public:
    ClientApplicationList();
    ~ClientApplicationList();

    // Backup configuration nodes of the application as message text (subclient option
    // "backupConfigNodesXml"; an empty text when none). Status 0 on success.
    int getBackupConfigNodesXML(ApplicationId* appId, std::string& xml, bool a = false, int b = 0, bool c = false,
                                void* context = nullptr);
    int getBackupConfigNodesXML(const std::string& appIdText, std::string& xml, bool a = false, int b = 0,
                                bool c = false, void* context = nullptr);

    // Answers a modified-file-list request with the server record's "modifiedFileListResponse"
    // (an empty response when none). Status 0 on success (scripted failure "getModifiedFileList"
    // in server.json).
    int getModifiedFileList(const std::string& request, std::string& response, void* context = nullptr);

    // Ids and names of the subclients of a backup set (ordered by application number).
    int getSubclientList(std::vector<uint64_t>& ids, std::vector<std::string>& names, uint64_t appType,
                         uint64_t backupSetId, void* context = nullptr, int flags = 5);
    // The default backup set of a client's instance: the backup set of its default subclient.
    int getDefaultBackupSet(uint64_t clientId, uint64_t appTypeId, uint64_t instanceId, uint64_t& backupSetId,
                            std::string& backupSetName, void* context = nullptr);
};
