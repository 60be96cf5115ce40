#pragma once
#include "Scan/Unix/CUnixScanJobCallback.h"

// Callback of the deduplication-database job: the Unix callback with a fixed result, one collect
// file with one item and no data, one stream, and " -ddbBackup " for the backup phase.
class CScanJobDDBCallback : public CUnixScanJobCallback
{
public:
    CScanJobDDBCallback();
    ~CScanJobDDBCallback() override;

    std::string AsString() const override;
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    int GetNumStreams() override;
};
