/*
 * Turns stubbing candidates into lines of a collect file until an entry limit is met. Process
 * formats the line first and then, under one mutex, tests the count and writes, so threads sharing
 * the consumer cannot overrun the limit. A refused candidate is reported as success, so the scan
 * goes on.
 */
#include "Scan/Brindle/CStubCandidateConsumer.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/SXScannerConfigurationBagId.h"

CStubCandidateConsumer::CStubCandidateConsumer(int64_t llJobId, const std::string& strFileName, const std::string& strMode,
                                               CTimeStamp tsStubbingTime, uint32_t uEntryLimit,
                                               const CTimeStamp& tsArchivingRefTime, const CBagPtr& ptrBag)
    // A plain writer (no per-thread blocks): lines keep the order in which the lock admits them.
    : CUnixFlatCollectFile(llJobId, strFileName, strMode, false),
      m_tsStubbingTime(tsStubbingTime),
      m_uEntryLimit(uEntryLimit),
      m_tsArchivingRefTime(tsArchivingRefTime),
      m_ptrBag(ptrBag)
{
}

CStubCandidateConsumer::~CStubCandidateConsumer() {}

std::string CStubCandidateConsumer::FormatLine(const CItem& item) const
{
    const std::string strPath = escapeFileName(item.GetSourceFullyQualifiedItemName());
    const uint64_t ullFileId = item.GetFileId();
    // The test looks at the low 32 bits as a signed number, but the whole id is printed:
    // 4294967301 has low bits 5 and is written in full, while 2147483648 turns negative and
    // 4294967296 gives 0, so both become "-1".
    const std::string strFileId = int32_t(uint32_t(ullFileId)) > 0 ? std::to_string(ullFileId) : std::string("-1");
    std::string strGuid = kNoDataGuid;
    CBagPtr ptrItemBag = item.PeekItemBag();
    if (ptrItemBag)
        SXScannerConfigurationBagId::idItemDataVersionGuid.TryRead(*ptrItemBag, strGuid);
    const std::string strFlag = strGuid.empty() ? "" : "R";
    return FXErrorUtil::Format("|%s:%s|%lld:%s|%s\n", strPath.c_str(), strFileId.c_str(),
                               (long long)m_tsStubbingTime.AsUnixTime(), strGuid.c_str(), strFlag.c_str());
}

CZuError CStubCandidateConsumer::Process(const CItemPtr& ptrItem)
{
    // A file that is not open makes the candidate a silent success, not an error.
    if (!IsOpen() || !ptrItem)
        return CZuError::Success();
    const std::string strLine = FormatLine(*ptrItem);
    std::lock_guard<std::mutex> guard(m_mutex);
    const uint64_t ullWritten = getProcessedItemsCount();
    // With a limit of 3 the counts 0, 1 and 2 let a line through and the fourth candidate, seeing
    // 3, is refused.
    if (m_uEntryLimit != 0 && ullWritten >= m_uEntryLimit)
    {
        LOG(0, "Total archive items collect [%llu] >= limit [%u], not adding to '%s' StubCollect",
            (unsigned long long)ullWritten, m_uEntryLimit, ptrItem->GetSourceFullyQualifiedItemName().c_str());
        m_tsArchivingRefTime.Clear();
        return CZuError::Success();
    }
    // The precision drops the line feed that ends the formatted line, so the log entry stays on
    // one line.
    LOG(7, "Writing (Item:%s) (Translated:%s) [%.*s]", ptrItem->GetLocalFullyQualifiedItemName().c_str(),
        ptrItem->GetSourceFullyQualifiedItemName().c_str(), int(strLine.size() - 1), strLine.c_str());
    CZuError error = RawWriteItem(strLine, 0);
    if (error.IsError())
        return error.Push(FXLOC, "write(%s)", GetFileName().c_str());
    return CZuError::Success();
}
