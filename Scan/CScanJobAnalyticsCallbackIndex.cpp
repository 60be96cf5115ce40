// CScanJobAnalyticsCallback: the index transmitter's start, and the documents of failed and
// deleted items.
#include <cstdlib>
#include <cstring>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/IndexTransmitter/CAnalyticsItemUnix.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/IndexTransmitter/CSolrTransmitterInit.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Scan/CScanJobAnalyticsCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

int CScanJobAnalyticsCallback::ParseAttemptNumber(const std::string& strJobToken)
{
    // Each pass puts start just behind the next colon, so after two passes it stands at the third
    // field: for "12:7:3:x" it goes 0, 3, 5, and the result is 3. A token with fewer than two
    // colons leaves through the return of 0.
    size_t start = 0;
    for (int nField = 0; nField < 2; ++nField)
    {
        start = strJobToken.find(':', start);
        if (start == std::string::npos)
            return 0;
        ++start;
    }
    // When no third colon follows, find gives npos; the count is then far larger than the rest of
    // the text, and substr cuts it at the end of the string. A token that ends in its second colon
    // leaves start equal to the size, which substr accepts, and the field is empty.
    const std::string strField = strJobToken.substr(start, strJobToken.find(':', start) - start);
    // strtol stops at the first character that does not fit, so "2x" gives 2 and an empty field
    // gives 0.
    return int(std::strtol(strField.c_str(), nullptr, 10));
}

// Takes no lock itself, although it writes m_ptrTransmitter, which GetSolrTransmitter reads under
// m_startLock. A caller that runs beside scan threads must hold that lock, and must not call
// GetSolrTransmitter while it does, because std::mutex is not recursive.
CZuError CScanJobAnalyticsCallback::InitializeSolrTransmitter()
{
    CBagPtr ptrBag = GetOptionsBag();
    uint64_t ullRealmset = 0;
    // A missing bag is turned into an error here, so the code behind the check can dereference
    // ptrBag without another test.
    CZuError error = ptrBag ? Id::idOptionsRealmsetId.Read(*ptrBag, ullRealmset)
                            : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No configuration bag");
    if (error.IsError())
    {
        LOG(1, "Failed to get realmsetId from configuration bag");
        return error.Push(FXLOC);
    }
    uint32_t uAppId = 0;
    bool bReanalyze = false;
    std::string strToken;
    // The realmset id is required, but these three are optional: the read results are ignored and
    // the variables start as 0, false and empty. An empty token then parses to attempt number 0.
    Id::idAppId.TryRead(*ptrBag, uAppId);
    Id::idReanalyzeData.TryRead(*ptrBag, bReanalyze);
    Id::idJobToken.TryRead(*ptrBag, strToken);
    // The id text is "realmset:application", so realmset 5 with application 12 gives "5:12". The
    // cast makes the argument match %llu on platforms where uint64_t is unsigned long.
    std::shared_ptr<ApplicationId> ptrAppId = std::make_shared<ApplicationId>(
        FXErrorUtil::Format("%llu:%u", (unsigned long long)ullRealmset, uAppId));

    CSolrTransmitterInit init;
    init.SetReanalyze(bReanalyze);
    init.SetAttemptNumber(ParseAttemptNumber(strToken));
    std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
    error = init.Initialize(ptrAppId, m_strResultsPath, m_ptrJobCtrlClient.get(), ptrJobClient.get(), nullptr, nullptr);
    if (error.IsError())
    {
        // init ends with this call, so its failure text must be copied into the member before the
        // return.
        SetSolrInitFailure(true);
        m_strSolrFailureText = init.GetFailureText();
        return error.Push(FXLOC);
    }
    // Nothing below can fail, so the settings and the transmitter are taken over together or not
    // at all. MakePathDocument later reads the two collect flags.
    m_bCollectOwnerInfo = init.IfCollectOwnerInfo();
    m_bCollectSecurityInfo = init.IfCollectSecurityInfo();
    m_setInclude = init.GetIncludeFilterSet();
    m_bPushOnlyMetaData = init.IfPushOnlyMetaData();
    m_bPushContentInScan = init.IfPushContentInScan();
    m_bPushItemsInScan = init.IfPushItemsInScan();
    m_ptrTransmitter = init.GetSolrTransmitter();
    return CZuError::Success();
}

std::shared_ptr<CSolrTransmitter> CScanJobAnalyticsCallback::GetSolrTransmitter()
{
    // The caller gets its own shared reference, which stays valid after the lock is released.
    // While a start holds the lock, this call waits for it to end.
    std::lock_guard<std::mutex> guard(m_startLock);
    return m_ptrTransmitter;
}

CZuError CScanJobAnalyticsCallback::AddFailedItemToFailuresMap(const CItemPtr& ptrItem)
{
    // A null item is ignored and counts as success, so there is nothing for the caller to handle.
    if (!ptrItem)
        return CZuError::Success();
    // An item without a readable code is reported with Win32 14, as the failure lists do.
    int64_t llCode = FXWin32::kOutOfMemory;
    // The code is read as 64 bits but stored as 32, so the range is tested before the cast:
    // 4294967296 would otherwise turn into 0 and look like no error.
    if (!Id::idItemErrorCode.TryRead(*ptrItem->GetItemBag(), llCode) || llCode < 0 || llCode > int64_t(UINT32_MAX))
        llCode = FXWin32::kOutOfMemory;
    const uint32_t uCode = uint32_t(llCode);
    std::lock_guard<std::mutex> guard(m_failuresLock);
    // The map is keyed by path, so a path that fails twice keeps the code of its last failure and
    // yields one document.
    m_mapFailures[ptrItem->GetSourceFullyQualifiedItemName()] = uCode;
    return CZuError::Success();
}

// A failed path is looked up in the file system again here, so its document describes the item as
// it is after the scan. If that lookup fails too, the document still carries the failed flag, the
// error code and the application GUID. On an error return ptrItem may already be set, so the
// caller must go by the returned error.
CZuError CScanJobAnalyticsCallback::MakePathDocument(const std::string& strPath, bool bDeleted, uint32_t uCode,
                                                     CItemPtr& ptrItem)
{
    FXFile::CFileData fileData;
    bool bGood = false;
    if (bDeleted)
    {
        // The item is gone: an all-zero status, the file system is not asked.
        statBuffer_t zero;
        std::memset(&zero, 0, sizeof(zero));
        fileData = FXFile::CFileData(strPath, FXFile::CFileData::eFullPath, &zero);
    }
    else
    {
        fileData = FXFile::CFileData(strPath, FXFile::CFileData::eFullPath);
        bGood = fileData.getFileInfo();
        if (!bGood)
            LOG(5, "Item [%s] not good. Error [%d]", strPath.c_str(), fileData.getLastError());
    }
    ptrItem = std::make_shared<CFindFirstItem>(std::make_shared<CBag>(), strPath, strPath, fileData);
    // The unique_ptr owns the document until it is attached to the item at the end, so a return
    // before that point frees it.
    std::unique_ptr<CAnalyticsItemUnix> ptrDocument(new (std::nothrow) CAnalyticsItemUnix(ptrItem));
    if (!ptrDocument)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    std::string strGuid;
    Id::idAppIdGUID.TryRead(GetOptionsBag(), strGuid);
    if (bDeleted)
        ptrDocument->SetItemDeleted(true);
    else
    {
        ptrDocument->SetItemFailed(true);
        ptrDocument->SetErrorCode(uCode);
    }
    ptrDocument->SetAppGUID(strGuid);
    // Deleted items never get here, as bGood stays false for them. Both gathering steps just log
    // their errors: a document with partial details is still sent, because the index should learn
    // of the failure in any case.
    if (bGood)
    {
        CZuError error = ptrDocument->GatherOwnerAndSecurity(m_bCollectOwnerInfo, m_bCollectSecurityInfo);
        if (error.IsError())
            LOG(-1, "Failed to set security information of analytics object, path=[%s], error=[%s]", strPath.c_str(),
                error.AsString().c_str());
        error = ptrDocument->GatherInformation();
        if (error.IsError())
            LOG(-1, "Failed to process information of analytics object, path=[%s], error=[%s]", strPath.c_str(),
                error.AsString().c_str());
    }
    // release() hands the document over to the item, so nothing here may free it afterwards.
    ptrItem->AddInterface(CAnalyticsItemUnix::kDocumentInterfaceId, ptrDocument.release());
    return CZuError::Success();
}

CZuError CScanJobAnalyticsCallback::ProcessFailures()
{
    std::shared_ptr<CSolrTransmitter> ptrTransmitter = GetSolrTransmitter();
    if (!ptrTransmitter)
        return FXErrorUtil::ErrorQDResult(FXLOC, -1, "Solr transmitter object not initialized");
    // GetFailuresMap returns a copy, which the loop keeps alive, so the file system lookups and
    // the queueing work on a map that other threads do not change. The member map is not emptied,
    // so a second call queues the same documents again.
    for (const auto& entry : GetFailuresMap())
    {
        CItemPtr ptrItem;
        CZuError error = MakePathDocument(entry.first, false, entry.second, ptrItem);
        if (error.IsError())
            return error.Push(FXLOC);
        error = ptrTransmitter->AddItem(ptrItem);
        // An item the queue refuses is logged and the loop goes on with the next path, whereas a
        // document that cannot be built ends the whole run.
        if (error.IsError())
            LOG(-1, "Error adding failed item to solr transmitter queue, item[%s], error[%s]",
                ptrItem->GetFullyQualifiedItemName().c_str(), error.AsString().c_str());
    }
    return CZuError::Success();
}

CZuError CScanJobAnalyticsCallback::AddDeletedItemsToSolr(const std::string& strPath)
{
    std::shared_ptr<CSolrTransmitter> ptrTransmitter = GetSolrTransmitter();
    if (!ptrTransmitter)
        return FXErrorUtil::ErrorQDResult(FXLOC, -1, "Solr transmitter object not initialized");
    CItemPtr ptrItem;
    CZuError error = MakePathDocument(strPath, true, 0, ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    // Unlike in ProcessFailures, a refused item is an error for the caller here, since the call
    // deals with a single path.
    error = ptrTransmitter->AddItem(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    // Counted after the queue accepted the item, so the total holds no refused ones. The counter
    // has no lock and relies on being raised from the job's thread alone.
    ++m_llDeletedItemCount;
    return CZuError::Success();
}
