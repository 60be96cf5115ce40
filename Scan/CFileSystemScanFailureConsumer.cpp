#include "Scan/CFileSystemScanFailureConsumer.h"

#include "Scan/CNotBuiltError.h"

CFileSystemScanFailureConsumer::CFileSystemScanFailureConsumer(std::shared_ptr<CFileNameFactory> ptrFileNameFactory,
                                                               std::shared_ptr<ContentMapperAPI> ptrContentMapper)
    : CItemConsumerChain(CItemConsumerPtr(), 0),
      m_ptrFileNameFactory(ptrFileNameFactory),
      m_ptrContentMapper(ptrContentMapper)
{
}

CFileSystemScanFailureConsumer::~CFileSystemScanFailureConsumer() {}

CZuError CFileSystemScanFailureConsumer::Process(const CItemPtr& /*ptrItem*/)
{
    return CNotBuiltError::Make(FXLOC, "CFileSystemScanFailureConsumer", 6);
}

bool CFileSystemScanFailureConsumer::IsSkipFailedItem(const CItemPtr& /*ptrItem*/)
{
    return false;
}

void CFileSystemScanFailureConsumer::SetQdErrorControl(std::shared_ptr<QDJobCtrlClient> /*ptrJobControl*/,
                                                       const std::string& /*strApplicationId*/)
{
    CNotBuiltError::Log("CFileSystemScanFailureConsumer::SetQdErrorControl", 6);
}

void CFileSystemScanFailureConsumer::CloseBackingFile()
{
    CNotBuiltError::Log("CFileSystemScanFailureConsumer::CloseBackingFile", 6);
}
