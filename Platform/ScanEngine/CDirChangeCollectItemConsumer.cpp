#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CDirChangeCollectItemConsumer::CDirChangeCollectItemConsumer(int64_t llId, std::shared_ptr<CItemEvaluator> ptrDirChangeEvaluator,
                                                             std::shared_ptr<CItemConsumer> ptrDirChangeConsumer,
                                                             std::shared_ptr<CItemEvaluator> ptrBackupTypeEvaluator,
                                                             std::shared_ptr<CItemConsumer> ptrCollectConsumer)
    : m_llId(llId),
      m_ptrDirChangeEvaluator(ptrDirChangeEvaluator),
      m_ptrDirChangeConsumer(ptrDirChangeConsumer),
      m_ptrBackupTypeEvaluator(ptrBackupTypeEvaluator),
      m_ptrCollectConsumer(ptrCollectConsumer)
{
}

CDirChangeCollectItemConsumer::~CDirChangeCollectItemConsumer() {}

CZuError CDirChangeCollectItemConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");

    // The selection comes first: the dir-change record carries the selected flag (and what the
    // evaluator wrote into the item's bag).
    const bool bSelected = !m_ptrBackupTypeEvaluator || m_ptrBackupTypeEvaluator->IsSelected(ptrItem);
    if (bSelected)
    {
        ptrItem->setSelected();
        // An item that did not reach its collect file is not recorded in the image either, so
        // that the next incremental job takes it as new instead of as backed up.
        if (m_ptrCollectConsumer)
        {
            CZuError error = m_ptrCollectConsumer->Process(ptrItem);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        if (m_ptrAncestorConsumer)
        {
            CZuError error = m_ptrAncestorConsumer->Process(ptrItem);
            if (error.IsError())
                return error.Push(FXLOC);
        }
    }

    if (m_ptrDirChangeConsumer && (!m_ptrDirChangeEvaluator || m_ptrDirChangeEvaluator->IsSelected(ptrItem)))
    {
        CZuError error = m_ptrDirChangeConsumer->Process(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

void CDirChangeCollectItemConsumer::SetAncestorConsumer(std::shared_ptr<CItemConsumer> ptrAncestorConsumer)
{
    m_ptrAncestorConsumer = ptrAncestorConsumer;
}
