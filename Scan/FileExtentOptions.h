#pragma once
#include "Base/CBag.h"
#include "Base/CZuError.h"

class Subclient;

// Extent-level backup options of a subclient, turned into configuration-bag keys.
//
// Not built yet: this version answers success only where the options write nothing (GPFS,
// Gluster and Lustre subclients, Hadoop with "nMultiStreamExtentBackup" 0, job types that do not
// use extents, archiving jobs, and subclients with neither extent nor ACL-only backup); every
// other case fails with Win32 error 120 "FileExtentOptions not built yet (subsystem 9)".
class FileExtentOptions
{
public:
    static CZuError ConfigFileExtentOptions(CBagPtr& bag, Subclient* subclient);
};
