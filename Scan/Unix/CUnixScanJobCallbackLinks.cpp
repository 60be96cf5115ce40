#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::CreateAndAddSkipFSConsumer(const std::string& /*strLocalVolume*/, std::shared_ptr<CItemConsumer>& /*ptrChain*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::CreateAndAddUserCentricSkipConsumer(std::shared_ptr<CItemConsumer>& /*ptrChain*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }

CZuError CUnixScanJobCallback::CreateAndAddExtentLevelBackupConsumer(std::shared_ptr<CItemConsumer>& /*ptrChain*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }

CZuError CUnixScanJobCallback::GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer)
{
    return CScanJobCallback::GetScanFailureConsumer(ptrConsumer);
}

std::shared_ptr<IPostProcessConsumerInterface> CUnixScanJobCallback::GetPostProcessConsumerInterface() { return nullptr; }

std::shared_ptr<CProcessFailedFilesFromIndex> CUnixScanJobCallback::GetProcessFailedFilesFromIndex() { return nullptr; }

std::shared_ptr<CStubbingFilterInterface> CUnixScanJobCallback::GetStubbingFilterInterface(std::string /*strName*/) { return nullptr; }
