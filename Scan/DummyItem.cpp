#include "Scan/DummyItem.h"

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Scan/SXScannerConfigurationBagId.h"

DummyItem::DummyItem(const std::string& strPath, bool bFolder)
    : CItem(CBagPtr(), strPath), m_bFolder(bFolder), m_strPath(strPath)
{
}

DummyItem::~DummyItem() {}

CZuError DummyItem::Report(const std::shared_ptr<DummyItem>& ptrItem, CItemConsumer& failureConsumer,
                          const CZuError& error)
{
    CBagPtr ptrBag = ptrItem->GetItemBag();
    // The code's kind tells its readers an errno (int32) from a Win32 number (uint32): the one
    // string-keyed write of a known key. Typed readers read it as int64, which holds both.
    if (FXErrorUtil::IsErrNo(error))
        ptrBag->Write(SXScannerConfigurationBagId::idItemErrorCode.Text(), int32_t(FXErrorUtil::GetErrNo(error)));
    else
        ptrBag->Write(SXScannerConfigurationBagId::idItemErrorCode.Text(), uint32_t(FXErrorUtil::GetNumber(error)));
    CZuError result = failureConsumer.Process(ptrItem);
    if (!result.IsError())
        return CZuError::Success();
    LOG(-1, "Failed to report '%s' into scan failures, error='%s'", ptrItem->GetFullyQualifiedItemName().c_str(),
        result.AsString().c_str());
    return result.Push(FXLOC, "Cannot put [%s] on the scan failures (%s)", ptrItem->GetFullyQualifiedItemName().c_str(),
                       error.AsString(eErrorOutputText).c_str());
}
