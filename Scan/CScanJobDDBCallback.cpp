/*
 * Answers the questions about the job's result with constants, since no scan produces figures to
 * report. The next-phase arguments are the exception: they start with the Unix callback's text and
 * get one switch appended.
 */
#include "Scan/CScanJobDDBCallback.h"

#include "Base/FXErrorUtil.h"

CScanJobDDBCallback::CScanJobDDBCallback() {}

CScanJobDDBCallback::~CScanJobDDBCallback() {}

std::string CScanJobDDBCallback::AsString() const { return CUnixScanJobCallback::AsString() + "/DDBFileSystem"; }

CZuError CScanJobDDBCallback::GetScanStats(int& nResources, int& nCollectFiles, long long& llItems,
                                           unsigned long long& ullDataSize, unsigned long long& ullFolders,
                                           long long& llDeletedItems)
{
    nResources = 1;
    nCollectFiles = 1;
    llItems = 1;
    ullDataSize = 0;
    ullFolders = 0;
    llDeletedItems = 0;
    return CZuError();
}

CZuError CScanJobDDBCallback::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    // The switch is what the backup phase acts on; the ordinary arguments before it are a courtesy.
    FXErrorUtil::Ignore(CUnixScanJobCallback::GetNextPhaseArguments(strText, action), FXLOC,
                        "the backup phase of this job kind needs only the switch");
    // Appended even when the base call failed, so the backup phase still gets it; the spaces keep
    // it apart from neighbouring arguments.
    strText += " -ddbBackup ";
    return CZuError();
}

int CScanJobDDBCallback::GetNumStreams() { return 1; }
