#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/COutputResources.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "support/CTempAgentHome.h"

namespace cbtest
{
// One item as a recording consumer saw it.
struct Seen
{
    std::string path;
    bool selected = false;
};

// A dir-change writer that records every item it is given (with the selected flag it carries at
// that moment) and counts its buffer flushes. Thread-safe.
class CRecordingDirChange : public IncrementalDirChange
{
public:
    using IncrementalDirChange::IncrementalDirChange;
    CZuError Process(const CItemPtr& ptrItem) override;
    CZuError FlushBuffer() override;

    std::vector<Seen> Items() const;
    int Flushes() const;
    int32_t Index() const { return m_nIndex; }
    void SetIndex(int32_t nIndex) { m_nIndex = nIndex; }

private:
    mutable std::mutex m_lock;
    std::vector<Seen> m_items;
    int m_flushes = 0;
    int32_t m_nIndex = 0;
};

// The writer is built from the group's values when its class takes them, otherwise plainly.
template <typename T>
std::shared_ptr<T> MakeDirChangeWriter(int64_t llJobId, int32_t nIndex, bool bTrueUp, bool bSecondVersion)
{
    if constexpr (std::is_constructible<T, int64_t, int32_t, bool, bool>::value)
        return std::make_shared<T>(llJobId, nIndex, bTrueUp, bSecondVersion);
    else
        return std::make_shared<T>();
}

// An ancestor writer that records the items it is given (thread-safe).
class CRecordingAncestors : public CFlatCollectFileWithAncestors
{
public:
    CZuError Process(const CItemPtr& ptrItem) override;
    std::vector<std::string> Paths() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_paths;
};

// The Unix callback of a job whose results folder is a fresh temporary folder, with recording
// dir-change and ancestor writers. The scanner options' bag is the job's bag.
class CTestUnixCallback : public CUnixScanJobCallback
{
public:
    // Level 1 is a full backup. The callback gets its file-name factory for the results folder.
    CTestUnixCallback(const std::string& strResults, uint32_t uLevel);

    CBagPtr Bag();
    // A Hadoop scan: its chains have no other-file-system and no extent link, so they show only
    // the links a test is about.
    void KeepOutVolumeAdders();

    std::shared_ptr<CItemConsumer> CreateDirChangeConsumer(int32_t nIndex, bool bIncrImageMode, bool bSecondVersion) override;
    CZuError CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& ptrConsumer) override;
    CZuError GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                       std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator) override;

    // The callback's own ancestor writer instead of the recording one.
    bool realAncestors = false;
    // The ancestor writer cannot be made (out of memory).
    bool failAncestors = false;
    // Failures injected into the next evaluator requests (each failing request uses up one).
    int failingEvaluators = 0;

    std::vector<std::shared_ptr<CRecordingDirChange>> Writers();
    std::vector<COutputResources> Records();
    int32_t Counter();
    void SetCounter(int32_t n) { m_nOutputResourcesCount = n; }
    void SetFileNameFactory(std::shared_ptr<CFileNameFactory> ptrFactory) { m_ptrFileNameFactory = ptrFactory; }
    void SetSyncFolders(const std::map<uint64_t, std::list<std::string>>& folders) { m_mapSyncFolders = folders; }
    size_t LaptopSyncConsumers() const { return m_listLaptopSyncConsumers.size(); }
    std::shared_ptr<CBackupStatusFile> StatusFile() const { return m_ptrBackupStatusFile; }

    // Runs one scan pass of the paths with the walker, the callback's engines and threads.
    CZuError Scan(const std::vector<std::string>& paths, int threads);

private:
    std::mutex m_lock;
    std::vector<std::shared_ptr<CRecordingDirChange>> m_writers;
};

// The links of a chain from its head to its end, by class.
std::vector<std::type_index> LinksOf(const CItemConsumerPtr& ptrHead);
// The end link of a handler's chain.
std::shared_ptr<CDirChangeCollectItemConsumer> EndLinkOf(const std::shared_ptr<COutputHandler>& ptrHandler);
// Closes the group's collect file and reads its lines.
std::vector<std::string> CollectLines(const COutputResources& record);
// The lines of a text file.
inline std::vector<std::string> ReadLines(const std::string& path) { return CTempAgentHome::ReadLines(path); }
// The collect line of an item: "*??" + path, and "|" + size for anything but a folder.
std::string CollectLine(const std::string& path, int64_t size = -1);

// Makes a file with its modification time (Unix seconds), or a folder.
void MakeFile(const std::string& path, int64_t llMTime, const std::string& text = "x");
void MakeFolder(const std::string& path);
}  // namespace cbtest
