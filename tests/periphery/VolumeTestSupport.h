#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/Mount/CVolumeEmulation.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "support/CTempAgentHome.h"
#include "unixcallback/FinishTestSupport.h"

namespace volumetest
{
const int64_t kJobId = 3604;

// A temporary agent home with a tree in it (Tree()) and the subclient's results folder
// (Results()); the volume emulation is written with Save().
class CVolumeHome : public CFinishTestTree
{
public:
    const std::string& Tree() const { return Root(); }
    // Writes the emulation fixture.
    void Save() const;

    CVolumeEmulation emulation;
};

// One event or pending cause as the sink received it.
struct SEvent
{
    std::string kind;  // "SetPendingCauseAndEvent", "SendMajorEvent", "SendCriticalEvent", ...
    uint32_t id;
    std::vector<std::string> args;
    int first;
    int second;
};

// An event sink installed for the life of the object that records every call.
class CEventRecorder : public ISendEventInterface
{
public:
    CEventRecorder();
    ~CEventRecorder() override;
    std::vector<SEvent> Events() const;

    void SendEvent(const CZuError& error, int first, int64_t jobId, int last) override;
    void SendInfoEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendMinorEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendMajorEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendCriticalEvent(const CZuError& error, int64_t jobId, int option) override;
    void SetPendingCause(const CZuError& error, int64_t jobId) override;
    void SetPendingCauseAndEvent(const CZuError& error, int first, int second) override;
    void SetPendingCauseAndCriticalEvent(const CZuError& error, int first) override;
    CZuError SendSkipFSEvent(const std::string& path, const std::string& fsType) override;

private:
    void Record(const char* kind, const CZuError& error, int first, int second);
    mutable std::mutex m_lock;
    std::vector<SEvent> m_events;
};
// Installs a recorder process-wide for the life of the holder.
class CEventScope
{
public:
    CEventScope();
    ~CEventScope();
    std::vector<SEvent> Events() const { return m_ptrRecorder->Events(); }

private:
    std::shared_ptr<CEventRecorder> m_ptrRecorder;
    std::shared_ptr<ISendEventInterface> m_ptrPrevious;
};

// Stands for a volume's consumer chain: remembers every item (source path, new in image).
class CRecordingChain : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override;
    std::vector<std::pair<std::string, bool>> Items() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::string, bool>> m_items;
};

// The Unix callback with scanner options (bag set by the test), the Unix file-name factory of the
// home's results folder, the job id kJobId, and per volume (declared with AddVolume) a handler
// over a recording chain: a path goes to the volume with the longest path holding it (the
// volume "/" serves "/" itself only).
class CVolumeCallback : public CUnixScanJobCallback
{
public:
    CVolumeCallback(const std::string& strResults, uint32_t uBackupType = 1);
    CBagPtr Bag() const;
    void SetMapper(ContentMapperAPIPtr ptrMapper) { m_ptrContentMapper = ptrMapper; }
    std::shared_ptr<CRecordingChain> AddVolume(const std::string& strVolume);
    void DropFactory() { m_ptrFileNameFactory.reset(); }
    void DropOptions() { m_ptrScannerOptions.reset(); }

    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    std::shared_ptr<CPathEnumerator> GetPathEnumertor() override;

    std::vector<std::string> m_vecHandlerRequests;
    std::map<std::string, std::shared_ptr<CRecordingChain>> m_mapChains;
};

// A job-wide dir-change index for the test: the paths of the current image and those of them
// that went into a collect file.
class CCollectIndex : public CFinishIndex
{
public:
    CCollectIndex(const std::set<std::string>& setImage, std::set<std::string> setCollected)
        : CFinishIndex(std::vector<std::string>(setImage.begin(), setImage.end())),
          m_setImage(setImage),
          m_setCollected(std::move(setCollected))
    {
    }
    CZuError CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId, int* pnACLOnly) override;

private:
    std::set<std::string> m_setImage;
    std::set<std::string> m_setCollected;
};

// Installs an index for the life of the object.
class CIndexScope
{
public:
    explicit CIndexScope(std::shared_ptr<IncrementalDirChange::IIndex> ptrIndex) { IncrementalDirChange::SetIndex(ptrIndex); }
    ~CIndexScope() { IncrementalDirChange::SetIndex(nullptr); }
};
}  // namespace volumetest
