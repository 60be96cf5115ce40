/*
 * Names the work-unit collect files by backup type: number 3 gives "CollectTot3.qdf" for a full
 * backup, otherwise "CollectInc3.qdf". The pattern must keep the same prefixes to match them.
 */
#include "Scan/Lorestack/CLorestackFileNameFactory.h"

#include "Base/FXErrorUtil.h"

CLorestackFileNameFactory::CLorestackFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder)
    : CFileNameFactory(uBackupType, strResultsFolder)
{
}

std::string CLorestackFileNameFactory::WorkUnitCollect(int n) const
{
    return InFolder(FXErrorUtil::Format("%s%d.qdf", IsFull(0) ? "CollectTot" : "CollectInc", n));
}

std::string CLorestackFileNameFactory::WorkUnitCollectNamePattern() const
{
    return IsFull(0) ? "CollectTot*.qdf" : "CollectInc*.qdf";
}
