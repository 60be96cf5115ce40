#pragma once
#include "Scan/Unix/CUnixSplitCollectFiles.h"

// The splitter of multi-stream extent backups ("RegKey:MultiStreamExtentBackup"): an extent pass
// before the plain split. Not built yet: Run answers "not built yet" and never falls back to the
// plain split.
class CUnixMultiStreamExtentSplitCollectFiles : public CUnixSplitCollectFiles
{
public:
    using CUnixSplitCollectFiles::CUnixSplitCollectFiles;
    ~CUnixMultiStreamExtentSplitCollectFiles() override;
    CZuError Run() override;
};
