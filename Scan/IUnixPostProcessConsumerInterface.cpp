/*
 * Feeds items that qualified after the scan back into the job's output, through one consumer per
 * collect index. Prepare must come first, since it stores the callback and the flag that the later
 * calls use. Process looks the index up in m_consumers and has CreateConsumer build the consumer
 * on first use; later items with that index reuse it. An item whose output handler can't be
 * obtained is dropped or recorded as a scan failure instead.
 */
#include "Scan/IUnixPostProcessConsumerInterface.h"

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Scan/COutputResources.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

IUnixPostProcessConsumerInterface::IUnixPostProcessConsumerInterface() : m_bApplyAllConsumers(false) {}

IUnixPostProcessConsumerInterface::~IUnixPostProcessConsumerInterface() {}

CZuError IUnixPostProcessConsumerInterface::Prepare(std::shared_ptr<CScanJobCallback> ptrCallback)
{
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "ScanJobCallback is not set.");
    m_ptrCallback = ptrCallback;
    // A missing setting is taken as off, as every other reader of these keys does.
    const CBagPtr ptrBag = m_ptrCallback->GetScannerConfigurationBag();
    // Either setting alone turns the flag on. It is handed to each consumer when that is built, so
    // a later change would not reach existing ones.
    m_bApplyAllConsumers = SXScannerConfigurationBagId::idHardLinkEnable.ReadOr(ptrBag, false) ||
                           SXScannerConfigurationBagId::idMultiStreamExtentBackup.ReadOr(ptrBag, false);
    LOG(1, "Apply all consumer %d", m_bApplyAllConsumers ? 1 : 0);
    return CZuError();
}

// There are three outcomes: an error; success with bDropped true, where the item is dealt with and
// no consumer is stored, so the next item of this index tries again; or success with bDropped
// false, where m_consumers holds the new consumer.
CZuError IUnixPostProcessConsumerInterface::CreateConsumer(const std::string& strPath, const CItemPtr& ptrItem,
                                                           int32_t nCollectIndex, bool& bDropped)
{
    bDropped = false;
    LOG(1, "New collect file needed for %s, Id: %d during post-processing", strPath.c_str(), nCollectIndex);
    std::shared_ptr<COutputHandler> ptrHandler;
    CZuError error = m_ptrCallback->GetOutputHandler(strPath, ptrHandler);
    if (error.IsError())
    {
        // ENOENT means that the item is gone by now, so there is nothing left to back up and it
        // isn't counted as a failure.
        if (FXErrorUtil::IsErrNo(error, ENOENT))
        {
            LOG(5, "Can't find item %s: %s", strPath.c_str(), error.AsString().c_str());
            bDropped = true;
            return CZuError();
        }
        LOG(5, "GetOutputHandler failed for %s. Adding to scan failure", strPath.c_str());
        CItemConsumerPtr ptrFailures;
        CZuError failuresError = m_ptrCallback->GetScanFailureConsumer(ptrFailures);
        if (failuresError.IsError())
            return failuresError.Push(FXLOC, "Can't get scan failure file for %s", strPath.c_str());
        // A successful call may still leave the pointer empty, so it is tested apart from the
        // error.
        if (!ptrFailures)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Can't get scan failure file");
        // The code's kind tells its readers an errno (int32) from a Win32 number (uint32): the one
        // string-keyed write of a known key. Typed readers read it as int64, which holds both.
        if (FXErrorUtil::IsErrNo(error))
            ptrItem->GetItemBag()->Write(SXScannerConfigurationBagId::idItemErrorCode.Text(), int32_t(FXErrorUtil::GetErrNo(error)));
        else
            ptrItem->GetItemBag()->Write(SXScannerConfigurationBagId::idItemErrorCode.Text(), uint32_t(FXErrorUtil::GetWin32(error)));
        // The error code has to be in the item's bag before this call, which passes the item on to
        // the failure consumer.
        CZuError failed = ptrFailures->Process(ptrItem);
        if (failed.IsError())
        {
            failed.Push(FXLOC, "Can't write %s to scan failures", strPath.c_str());
            LOG(-1, "%s: %s", failed.AsString(eErrorOutputText).c_str(), failed.AsString().c_str());
            return failed;
        }
        // The failure is now on record, so success is returned and one bad item doesn't end the
        // post-processing.
        bDropped = true;
        return CZuError();
    }

    CPostProcessConsumer::Targets targets;
    // Either target stays null when no group has this index or its consumer is of another type.
    // The loop doesn't stop at a match, so the last group with the index decides.
    for (const COutputResources& group : m_ptrCallback->GetListOutputGroupsRef())
    {
        if (group.m_nIndex != nCollectIndex)
            continue;
        targets.first = std::dynamic_pointer_cast<IncrementalDirChange>(group.m_ptrDirChangeConsumer);
        targets.second = getItemConsumerInstanceOf<CFlatCollectFile>(group.m_ptrCollectConsumer);
    }
    // The existing consumer inside this handler becomes the head for the new one, so any other
    // handler type can't be used. ptrHandler keeps the object alive while the raw pointer is in
    // use.
    auto* pHandler = dynamic_cast<CConsumerOutputHandler*>(ptrHandler.get());
    if (!pHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Can't get CConsumerOutputHandler");
    CItemConsumerPtr ptrHead = pHandler->GetItemConsumer();
    if (!ptrHead)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Can't get ItemConsumer");
    CPostProcessConsumerPtr ptrConsumer =
        MakeNoThrow<CPostProcessConsumer>(ptrHead, m_ptrCallback->GetJobId(), targets, m_bApplyAllConsumers);
    if (!ptrConsumer)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Stored only after every check has passed, so an entry found by Process is never null.
    m_consumers[nCollectIndex] = ptrConsumer;
    return CZuError();
}

CZuError IUnixPostProcessConsumerInterface::Process(const std::string& strPath, uint64_t ullSize,
                                                    std::shared_ptr<CItem> ptrItem, int32_t nCollectIndex)
{
    // Catches a Process call made before a successful Prepare.
    if (!m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "ScanJobCallback is not set.");
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item for [%s]", strPath.c_str());
    // find is used because operator[] would insert an empty entry, and the index would then look
    // ready. The path of the first item that succeeds picks the handler for the whole index.
    if (m_consumers.find(nCollectIndex) == m_consumers.end())
    {
        bool bDropped = false;
        CZuError error = CreateConsumer(strPath, ptrItem, nCollectIndex, bDropped);
        // For a dropped item this error is a success value, so the caller goes on to the next
        // item.
        if (error.IsError() || bDropped)
            return error;
    }
    // Set before the item is passed on, so the consumers can see the mark; dropped items have
    // already returned and don't get it here.
    SXScannerConfigurationBagId::idItemPostProcessQualified.Write(*ptrItem->GetItemBag(), true);
    return m_consumers[nCollectIndex]->Process(ptrItem, ullSize, strPath);
}
