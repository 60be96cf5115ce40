/*
 * Records what a scan does so that tests can inspect it afterwards. The callback hands the scan an
 * output handler over the recording chain of the volume that holds a path, and the items processed
 * there are read back from the chain. Events take a similar route: a scope swaps the process-wide
 * sink for a recorder, which reduces each recorded call to one common record. Recorders and chains
 * guard their lists with a mutex and return copies, so reading is possible while other threads
 * still add. A set-based index answers whether an item is in the image and was collected.
 */
#include "periphery/VolumeTestSupport.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Scan/CScannerOptions.h"
#include "Scan/Unix/CUnixFileNameFactory.h"

namespace volumetest
{
// Throws instead of returning the error because fixture constructors call it, where gtest's ASSERT
// macros cannot be used.
void CVolumeHome::Save() const
{
    CZuError error = emulation.Save();
    if (error.IsError())
        throw std::runtime_error(error.AsString());
}

CEventRecorder::CEventRecorder() {}
CEventRecorder::~CEventRecorder() {}

void CEventRecorder::Record(const char* kind, const CZuError& error, int first, int second)
{
    // An error that carries no event message is recorded with id 0.
    SEvent event{kind, FXErrorUtil::IsEventMessage(error) ? FXErrorUtil::GetEventMessage(error) : 0,
                 FXErrorUtil::GetArguments(error), first, second};
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(event);
}

std::vector<SEvent> CEventRecorder::Events() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

void CEventRecorder::SendEvent(const CZuError& error, int first, int64_t, int last) { Record("SendEvent", error, first, last); }
void CEventRecorder::SendInfoEvent(const CZuError& error, int64_t, int option) { Record("SendInfoEvent", error, 0, option); }
void CEventRecorder::SendMinorEvent(const CZuError& error, int64_t, int option) { Record("SendMinorEvent", error, 0, option); }
// Unlike the info and minor variants, which store 0, the major and critical ones keep the job id
// in the first number, narrowed to int.
void CEventRecorder::SendMajorEvent(const CZuError& error, int64_t jobId, int option)
{
    Record("SendMajorEvent", error, int(jobId), option);
}
void CEventRecorder::SendCriticalEvent(const CZuError& error, int64_t jobId, int option)
{
    Record("SendCriticalEvent", error, int(jobId), option);
}
void CEventRecorder::SetPendingCause(const CZuError& error, int64_t) { Record("SetPendingCause", error, 0, 0); }
void CEventRecorder::SetPendingCauseAndEvent(const CZuError& error, int first, int second)
{
    Record("SetPendingCauseAndEvent", error, first, second);
}
void CEventRecorder::SetPendingCauseAndCriticalEvent(const CZuError& error, int first)
{
    Record("SetPendingCauseAndCriticalEvent", error, first, 0);
}
// Reports success and leaves no record, so Events() does not show skipped file systems.
CZuError CEventRecorder::SendSkipFSEvent(const std::string&, const std::string&) { return CZuError::Success(); }

CEventScope::CEventScope() : m_ptrRecorder(std::make_shared<CEventRecorder>()), m_ptrPrevious(ISendEventInterface::GetInstance())
{
    ISendEventInterface::SetInstance(m_ptrRecorder);
}

// Puts back the sink found at construction, so nested scopes must end in reverse order.
CEventScope::~CEventScope() { ISendEventInterface::SetInstance(m_ptrPrevious); }

CZuError CRecordingChain::Process(const CItemPtr& ptrItem)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_items.emplace_back(ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->isNewInImage());
    return CZuError::Success();
}

std::vector<std::pair<std::string, bool>> CRecordingChain::Items() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_items;
}

CVolumeCallback::CVolumeCallback(const std::string& strResults, uint32_t uBackupType)
{
    m_ptrScannerOptions = std::make_shared<CScannerOptions>();
    m_ptrFileNameFactory = std::make_shared<CUnixFileNameFactory>(uBackupType, strResults);
    m_uBackupLevel = uBackupType;
    m_strResultsPath = strResults;
    m_llJobId = kJobId;
}

// Needs the scanner options, so it must not be called after DropOptions().
CBagPtr CVolumeCallback::Bag() const { return m_ptrScannerOptions->GetConfigurationBag(); }

// The map and the caller share the chain. Declaring the same volume again replaces the chain for
// later requests, while an earlier caller keeps the old one.
std::shared_ptr<CRecordingChain> CVolumeCallback::AddVolume(const std::string& strVolume)
{
    auto ptrChain = std::make_shared<CRecordingChain>();
    m_mapChains[strVolume] = ptrChain;
    return ptrChain;
}

// With "/data" and "/data/gpfs" declared, "/data/gpfs/x" goes to the second, the longer path. When
// no volume holds the path the call still succeeds and leaves the handler null, so callers must
// check the pointer.
CZuError CVolumeCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    m_vecHandlerRequests.push_back(strVolume);
    ptrHandler.reset();
    std::string strBest;
    std::shared_ptr<CRecordingChain> ptrChain;
    for (const auto& entry : m_mapChains)
    {
        // Like a per-volume handler: the volume "/" serves the root itself only.
        const bool bHolds = entry.first == "/" ? strVolume == "/" : FXPath::IsAncestorOf(entry.first, strVolume, true);
        if (bHolds && (!ptrChain || entry.first.size() > strBest.size()))
        {
            strBest = entry.first;
            ptrChain = entry.second;
        }
    }
    if (ptrChain)
        ptrHandler = std::make_shared<CConsumerOutputHandler>(ptrChain);
    return CZuError::Success();
}

std::shared_ptr<CPathEnumerator> CVolumeCallback::GetPathEnumertor() { return std::make_shared<CBasicPathEnumerator>(); }

// Both failures carry the same error code; bInDirChange tells them apart, being false for a path
// outside the image and true for one that was not collected. The collect id is written only on
// success.
CZuError CCollectIndex::CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId, int*)
{
    const std::string strPath = ptrItem->GetSourceFullyQualifiedItemName();
    bInDirChange = m_setImage.count(strPath) != 0;
    if (!bInDirChange)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Item not found in DirChange.");
    if (m_setCollected.count(strPath) != 0)
    {
        nCollectId = 1;
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Item not found in collect file.");
}

}  // namespace volumetest
