/*
 * Answers two yes/no questions about a backup set through the inherited QueryBool, passing its
 * status straight back to the caller.
 */
#include "Platform/Config/FsBackupSet.h"

FsBackupSet::FsBackupSet(CServerFixtures::RecordPtr subclientRecord) : BackupSet(subclientRecord) {}
FsBackupSet::~FsBackupSet() {}

int FsBackupSet::isDedicatedBackupSet(bool& dedicated) const
{
    return QueryBool("isDedicatedBackupSet", "dedicated", dedicated);
}

int FsBackupSet::isOnDemandBackupSet(bool& onDemand) const
{
    return QueryBool("isOnDemandBackupSet", "onDemand", onDemand);
}
