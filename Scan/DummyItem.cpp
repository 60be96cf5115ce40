#include "Scan/DummyItem.h"

#include <cerrno>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CUserReadCheck.h"
#include "Scan/SXScannerConfigurationBagId.h"

DummyItem::DummyItem(const std::string& strPath, bool bFolder, bool bFile)
    : CItem(CBagPtr(), strPath), m_bFolder(bFolder), m_bFile(bFile && !bFolder), m_strPath(strPath)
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
    {
        ptrBag->Write(SXScannerConfigurationBagId::idItemErrorCode.Text(), uint32_t(FXErrorUtil::GetNumber(error)));
        // A Win32 number tells a reader nothing: the line says what happened in words (a failure
        // line's text holds no ":", "#" or line break).
        // An event message has no words of its own here: its number is the line.
        std::string text = FXErrorUtil::IsEventMessage(error) ? std::string() : error.AsString(eErrorOutputText);
        for (char& c : text)
            if (c == ':' || c == '#' || c == '\n' || c == '\r')
                c = c == ':' ? ',' : ' ';
        if (!text.empty())
            ptrItem->SetErrorText(text);
    }
    // In an impersonated scan a permission failure is the user's (a content path the user may
    // not reach): its line names the user, as the walk's own failures do.
    if (FXErrorUtil::IsErrNo(error) && (FXErrorUtil::GetErrNo(error) == EACCES || FXErrorUtil::GetErrNo(error) == EPERM))
    {
        const CUserReadCheck userRead;
        if (userRead.IsActive())
            ptrItem->SetErrorText(userRead.RefusalText());
    }
    CZuError result = failureConsumer.Process(ptrItem);
    if (!result.IsError())
        return CZuError::Success();
    LOG(-1, "Failed to report '%s' into scan failures, error='%s'", ptrItem->GetFullyQualifiedItemName().c_str(),
        result.AsString().c_str());
    return result.Push(FXLOC, "Cannot put [%s] on the scan failures (%s)", ptrItem->GetFullyQualifiedItemName().c_str(),
                       error.AsString(eErrorOutputText).c_str());
}
