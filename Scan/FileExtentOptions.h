#pragma once
#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/Storage/CFileExtentBackupConfigEventArgs.h"

class Subclient;

// Extent-level and ACL-only backup options of a subclient, turned into configuration-bag keys
// while the scanner options load the job's settings. No instances: both operations are static.
//
// Keys written: "RegKey:MultiStreamExtentBackup" (Hadoop with "nMultiStreamExtentBackup" not 0,
// or extent or ACL-only backup), "SC::ACLOnlyBackup", "RegKey:ExtentBackupFileExtentSlabsKey"
// (the setting "mszFileExtentSlabs" when not empty), "SC:ExtentBackupFileSize" and
// "SC::ExtentFeatureEnabledExplicitly", for job types 3, 5, 48, 54 (and any type with
// "SC:idSnapBackupWithouSnapCatalog"); GPFS, Gluster and Lustre subclients and archiving jobs
// get none.
class FileExtentOptions
{
public:
    static CZuError ConfigFileExtentOptions(CBagPtr& bag, Subclient* subclient);
    // Turns a reader event of kind 1 into the job's pending cause 0x11000062 with the four byte
    // counts in megabytes (rounded down); other kinds do nothing. Always success.
    static CZuError OnFileExtentBackupConfigEventCallback(FILEASEXTENTSAPI::CFileExtentBackupConfigEventArgs& args);
};
