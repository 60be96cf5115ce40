#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"

#include "Base/FXErrorUtil.h"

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

CZuError CDirChangeCollectItemConsumer::Process(const CItemPtr& /*ptrItem*/)
{
    return FXErrorUtil::ErrorWin32(FXLOC, 120, "CDirChangeCollectItemConsumer not built yet (subsystem 7)");
}

void CDirChangeCollectItemConsumer::SetAncestorConsumer(std::shared_ptr<CItemConsumer> ptrAncestorConsumer)
{
    m_ptrAncestorConsumer = ptrAncestorConsumer;
}
