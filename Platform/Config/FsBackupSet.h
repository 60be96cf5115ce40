#pragma once
#include "Platform/Config/BackupSet.h"

// A file-system backup set.
class FsBackupSet : public BackupSet
{
public:
    explicit FsBackupSet(CServerFixtures::RecordPtr subclientRecord);
    ~FsBackupSet() override;

    // Backup set of the dedicated job kind (job type 10); fixture "backupSet.dedicated".
    int isDedicatedBackupSet(bool& dedicated) const;
    // Backup set that serves on-demand jobs (job type 8); fixture "backupSet.onDemand".
    int isOnDemandBackupSet(bool& onDemand) const;
};
