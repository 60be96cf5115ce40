/*
 * Selects a file for on-demand archiving once a chain of refusals has found nothing against it,
 * from a null item over the path lengths to the file's state; a selected file is logged and
 * reported.
 */
#include "Scan/Brindle/CAlwaysArchiveEvaluator.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

CAlwaysArchiveEvaluator::~CAlwaysArchiveEvaluator() {}

bool CAlwaysArchiveEvaluator::IsSelected(const CItemPtr& ptrItem)
{
    if (!ptrItem || ptrItem->IsFolder())
        return false;
    const std::string& strPath = ptrItem->GetFullyQualifiedItemName();
    // Both limits are exclusive: a path of exactly kMaxFilePath bytes is refused.
    if (ptrItem->GetLocalFullyQualifiedParentFolder().size() >= kMaxFolderPath || strPath.size() >= kMaxFilePath)
        return false;
    if (RejectedByFilterOrLock(ptrItem, strPath) || !PassesFileState(ptrItem, strPath, "file is open or mandtatory locked"))
        return false;
    const std::string strLine =
        FXErrorUtil::Format("File:[%s], Action:[StubbingCandidate]], Reason:[on-demand archiving]", strPath.c_str());
    LOG(5, "%s", strLine.c_str());
    Report(3, strLine);
    return true;
}
