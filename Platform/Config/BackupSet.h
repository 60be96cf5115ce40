#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/CConfigEntity.h"

// The backup set of an application id: fixture object "backupSet" of the subclient
// ("id", default 1; "name", default "defaultBackupSet"; "guid"; "archivingEnabled").
// A backup set whose "fileSystem" value is not false is a file-system backup set (FsBackupSet).
class BackupSet : public CConfigEntity
{
public:
    explicit BackupSet(CServerFixtures::RecordPtr subclientRecord);
    ~BackupSet() override;

    template <typename T>
    int getBackupSetId(T& id) const { return QueryInteger("getBackupSetId", "id", id, T(1)); }
    uint64_t getId() const;
    int getBackupSetName(std::string& name) const;
    int getGUIDStr(std::string& guid) const;
    int isArchvingEnabledBackupset(bool& enabled) const;
};
