#pragma once
#include "Scan/Unix/CUnixMultiStreamExtentSplitCollectFiles.h"

// The splitter used when hard links are collected ("HL:enable"). Not built yet: Run answers
// "not built yet" and never falls back to the plain split.
class CHardLinkSplitCollectFiles : public CUnixMultiStreamExtentSplitCollectFiles
{
public:
    using CUnixMultiStreamExtentSplitCollectFiles::CUnixMultiStreamExtentSplitCollectFiles;
    ~CHardLinkSplitCollectFiles() override;
    CZuError Run() override;
};
