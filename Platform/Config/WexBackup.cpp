#include "Platform/Config/WexBackup.h"

#include "Platform/Config/CConfigEntity.h"

int WexBackup::getClientBaseVersion(int32_t clientId, std::string& version)
{
    if (clientId < 0)
        return 87;
    CServerFixtures::RecordPtr record = CServerFixtures::FindClientById(uint64_t(clientId));
    if (!record)
        return 1168;
    CConfigEntity client(record, "");
    if (int s = client.FailStatus("getClientBaseVersion"))
        return s;
    std::string text;
    client.getProperty("baseVersion", text);
    version = text;
    return 0;
}
