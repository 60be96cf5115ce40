/*
 * Holds back items whose local path is too long for this pass and sends the rest down the consumer
 * chain. In queue mode a held item goes to the callback, otherwise it raises a limited event and
 * is handed to the scan-failure consumer. The caller then gets ENAMETOOLONG, unless queuing itself
 * failed, in which case that error is returned. The event counter is shared by all instances under
 * one lock.
 */
#include "Scan/CLongPathConsumer.h"

#include <cerrno>
#include <mutex>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/ScanEngine/CItem.h"
#include "Scan/CScanJobCallback.h"

namespace
{
// Process-wide: the long-path events raised so far.
std::mutex g_eventLock;
int g_nEventCount = 0;
}  // namespace

CLongPathConsumer::CLongPathConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                                     CScanJobCallback* pCallback, bool bQueueMode,
                                     const std::string& strSourceVolume)
    : CItemConsumerChain(ptrNext, llConsumerId),
      m_pCallback(pCallback),
      m_bQueueMode(bQueueMode),
      m_bProcessLongPaths(true),
      m_strSourceVolume(strSourceVolume)
{
}

CLongPathConsumer::~CLongPathConsumer() {}

bool CLongPathConsumer::IsLongPath(const CItem& item)
{
    size_t length = item.GetLocalFullyQualifiedItemName().size();
    // The two limits differ: a name of 1000 bytes is long for a folder but passes for a file.
    return item.IsFolder() ? length >= kFolderLimit : length > kFileLimit;
}

CZuError CLongPathConsumer::Process(const CItemPtr& ptrItem)
{
    // A null item also leaves here, so the code below can dereference ptrItem without a test.
    if (!m_bProcessLongPaths || !ptrItem || !IsLongPath(*ptrItem))
        return CItemConsumerChain::Process(ptrItem);
    if (m_bQueueMode)
    {
        // An item that cannot be queued would be scanned by no pass at all.
        if (m_pCallback)
        {
            CZuError error = m_pCallback->OnLongPath(ptrItem, m_strSourceVolume);
            if (error.IsError())
                return error.Push(FXLOC, "Cannot queue long path [%s]", ptrItem->GetSourceFullyQualifiedItemName().c_str());
        }
        LOG(7, "Long path directory found. Adding it to LongPath Queue. %s",
            ptrItem->GetLocalFullyQualifiedItemName().c_str());
    }
    else
    {
        FXErrorUtil::Ignore(ReportLongPathName(ptrItem), FXLOC,
                            "the event only tells the user; the item is recorded with the failures below");
        // Not queued: record it with the job's failures so that it is reported.
        std::shared_ptr<CItemConsumer> ptrFailures;
        // The lookup fills ptrFailures, so the pointer can only be tested after the call. Without
        // a callback or a failure consumer the event is the only report.
        if (m_pCallback && !m_pCallback->GetScanFailureConsumer(ptrFailures).IsError() && ptrFailures)
        {
            // Set before Process so that the failure consumer sees it; 36 is ENAMETOOLONG on
            // Linux, the error returned below.
            ptrItem->SetErrorCode(36);
            CZuError error = ptrFailures->Process(ptrItem);
            if (error.IsError())
                LOG(0, "Failed to record long path [%s]: %s", ptrItem->GetSourceFullyQualifiedItemName().c_str(),
                    error.AsString().c_str());
        }
    }
    // Returned after successful queuing or recording too: here the error means that the item was
    // held back, and the next consumer has not seen it.
    return FXErrorUtil::ErrorErrNo(FXLOC, ENAMETOOLONG);
}

CZuError CLongPathConsumer::ReportLongPathName(const CItemPtr& ptrItem)
{
    std::lock_guard<std::mutex> guard(g_eventLock);
    // Counted before the test: the ninth call still raises the event, the tenth does not. Calls
    // that find no client use up the count as well.
    ++g_nEventCount;
    std::shared_ptr<CBackupJobClient> client = CBackupJobClient::instance();
    if (g_nEventCount <= kMaxEvents && client && ptrItem)
    {
        CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kLongPath);
        event << boost::any(int(kFileLimit));
        event << CompressPathString(ptrItem->GetLocalFullyQualifiedItemName(), kFileLimit, 260).c_str();
        // The job's id: the chain's consumer ids do not name the job.
        int64_t llJobId = m_pCallback ? m_pCallback->GetJobId() : GetConsumerId();
        client->MajorEvent(event, llJobId, 0);
    }
    return CZuError::Success();
}

std::string CLongPathConsumer::CompressPathString(const std::string& strPath, uint64_t ullLimit, uint64_t ullKeep)
{
    // With limit 1024 and keep 260, k is 130 + 6 = 136: a path of 1100 bytes becomes 136 + 10 +
    // 136 = 282 bytes. Paths of up to 272 bytes stay whole, so the two ends never overlap.
    uint64_t k = ullKeep / 2 + 6;
    if (ullKeep >= ullLimit || strPath.size() <= 2 * k)
        return strPath;
    return strPath.substr(0, k) + ".........." + strPath.substr(strPath.size() - k);
}
