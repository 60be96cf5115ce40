/*
 * Answers questions about a backup set by passing a query name, a key and sometimes a default to
 * the CConfigEntity helpers.
 */
#include "Platform/Config/BackupSet.h"

BackupSet::BackupSet(CServerFixtures::RecordPtr subclientRecord) : CConfigEntity(subclientRecord, "backupSet") {}
BackupSet::~BackupSet() {}

// Shares its query name with getBackupSetId; a failure shows as 0, unlike a missing id, which
// gives 1.
uint64_t BackupSet::getId() const
{
    uint64_t id = 0;
    return QueryInteger("getBackupSetId", "id", id, uint64_t(1)) == 0 ? id : 0;
}

int BackupSet::getBackupSetName(std::string& name) const
{
    return QueryText("getBackupSetName", "name", name, "defaultBackupSet");
}

int BackupSet::getGUIDStr(std::string& guid) const { return QueryText("getBackupSetGUIDStr", "guid", guid); }

int BackupSet::isArchvingEnabledBackupset(bool& enabled) const
{
    return QueryBool("isArchvingEnabledBackupset", "archivingEnabled", enabled);
}
