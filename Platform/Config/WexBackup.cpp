/*
 * Finds a client record by id and answers its base version text. A negative id, an unknown client
 * or a FailStatus failure returns early and leaves version untouched.
 */
#include "Platform/Config/WexBackup.h"

#include "Base/FXWin32Error.h"
#include "Platform/Config/CConfigEntity.h"

int WexBackup::getClientBaseVersion(int32_t clientId, std::string& version)
{
    if (clientId < 0)
        return FXWin32::kInvalidParameter;
    CServerFixtures::RecordPtr record = CServerFixtures::FindClientById(uint64_t(clientId));
    if (!record)
        return FXWin32::kNotFound;
    CConfigEntity client(record, "");
    if (int s = client.FailStatus("getClientBaseVersion"))
        return s;
    std::string text;
    client.getProperty("baseVersion", text);
    version = text;
    return 0;
}
