#include "Scan/Brindle/CAlwaysArchiveEvaluator.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

CAlwaysArchiveEvaluator::~CAlwaysArchiveEvaluator() {}

bool CAlwaysArchiveEvaluator::IsSelected(const CItemPtr& ptrItem)
{
    if (!ptrItem || ptrItem->IsFolder())
        return false;
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    if (ptrItem->GetLocalFullyQualifiedParentFolder().size() >= kMaxFolderPath || strPath.size() >= kMaxFilePath)
        return false;
    if (IsFiltered(ptrItem))
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[filtered]", strPath.c_str()));
        return false;
    }
    if (IsMandatoryLocked(ptrItem))
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[mandatory lock exists on file]",
                                      strPath.c_str()));
        return false;
    }
    bool bIsStub = false;
    int32_t nOpenState = 2;
    CZuError error = GetFileInfo(ptrItem, bIsStub, nOpenState);
    if (error.IsError())
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[%s]", strPath.c_str(),
                                      error.AsString().c_str()));
        return false;
    }
    if (nOpenState == 1)
    {
        Report(3, FXErrorUtil::Format("File:[%s], Action:[NotArchivingCandidate], Reason:[file is open or mandtatory locked]",
                                      strPath.c_str()));
        return false;
    }
    if (!bIsStub)
    {
        const std::string strLine =
            FXErrorUtil::Format("File:[%s], Action:[StubbingCandidate]], Reason:[on-demand archiving]", strPath.c_str());
        LOG(5, "%s", strLine.c_str());
        Report(3, strLine);
        return true;
    }
    MarkOffline(ptrItem, "Dynamic cast failed CItem->CFindFirstItem");
    LOG(3, "Skipping stub [%s]", strPath.c_str());
    return false;
}
