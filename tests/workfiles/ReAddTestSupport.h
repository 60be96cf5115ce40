#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "support/CTempAgentHome.h"

// What a recording output handler received.
struct SHandedItem
{
    std::string volume;  // the volume whose handler took it
    std::string source;  // the item's source path
    bool newInImage;
    bool aclOnly;        // "ItemACLOnlyCommitOrFailed"
    bool migration;      // "MigrationAssistant"
    int32_t frequency;   // "DirChangeItemBackupFrequency" (-1 when absent)
};

// A callback over the base with real scanner options (bag), the Unix file-name factory over a
// results folder, and one output group per added volume: its handler records the items and
// writes them into the volume's collect file. GetOutputHandler picks the longest added volume
// that holds the path (component boundary) and records every call.
class CReAddCallback : public CScanJobCallback
{
public:
    CReAddCallback(uint32_t uBackupType, const std::string& strResults);
    ~CReAddCallback() override;

    std::string AsString() const override { return "CReAddCallback"; }
    CZuError GetOutputHandler(const std::string& strPath, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>&) override { return CZuError::Success(); }
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
    using CScanJobCallback::GetFileNameFactory;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel,
                                                         const std::string& strResultsPath) override;
    CZuError GetDeletedItemsCollectFile(std::shared_ptr<CIncrFlatCollectFile>& ptrCollectFile) override;
    // The base totals, with the item count replaced by statsItems when that is not negative.
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override;

    CBagPtr Bag() const { return m_ptrScannerOptions ? m_ptrScannerOptions->GetConfigurationBag() : CBagPtr(); }
    void DropOptions() { m_ptrScannerOptions.reset(); }
    std::shared_ptr<CScannerOptions> Options() const { return m_ptrScannerOptions; }
    // Adds the output group of a volume (its collect file open for writing); returns the writer.
    std::shared_ptr<CFlatCollectFile> AddVolume(const std::string& strVolume, const std::string& strVolumeId = "");
    // Volumes whose handler stays empty; "/" included when asked.
    void WithoutHandler(const std::string& strVolume) { m_noHandler.insert(strVolume); }
    // Items whose source path is in this set make the handler fail.
    void FailOnItem(const std::string& strPath) { m_failOn.insert(strPath); }
    // The deleted-items collect cannot be had.
    void FailDeletedItems() { m_bFailDeletedItems = true; }
    // Content of the deleted-items collect file (closed first); empty when there is none.
    std::string DeletedItems();
    std::string Collect(const std::string& strVolume);
    // Closes every group's collect writer (as the collect-file post-processing leaves them).
    void CloseCollectFiles();
    void SetJobCtrlClient(std::shared_ptr<QDJobCtrlClient> ptrClient) { m_ptrJobCtrlClient = ptrClient; }
    // Source paths the handlers took, in order.
    std::vector<std::string> HandedPaths() const;

    long long statsItems = -1;
    // Called for every item a handler took (after it was recorded).
    std::function<void(const CItemPtr&)> onItem;
    std::vector<std::string> handlerCalls;
    std::vector<SHandedItem> handed;
    std::shared_ptr<CFileNameFactory> factory;

private:
    class CRecordingHandler;
    std::map<std::string, std::shared_ptr<COutputHandler>> m_handlers;
    std::map<std::string, std::shared_ptr<CFlatCollectFile>> m_writers;
    std::set<std::string> m_noHandler;
    std::set<std::string> m_failOn;
    bool m_bFailDeletedItems = false;
};

// The job's dir-change index as the re-add steps ask it: the paths recorded by the scan (with
// whether they went into a collect file, their collect id and ACL-only flag).
class CRecordedIndex : public IncrementalDirChange::IIndex
{
public:
    struct SRecord
    {
        bool collected = false;
        int collectId = 0;
        int aclOnly = 0;
    };
    std::map<std::string, SRecord> records;

    CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem) override;
    CZuError CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId,
                                   int* pnACLOnly) override;
    CZuError Init(int64_t, const std::string&, std::shared_ptr<ContentMapperAPI>, bool, bool, bool) override
    {
        return CZuError::Success();
    }
    void SetMaxPathLength(uint32_t) override {}
    CZuError SetPreviousBackingFile(const std::string&) override { return CZuError::Success(); }
    void SetIncludeFiles(bool) override {}
    void Close() override {}
};

// Installs an index for the life of the object.
class CIndexInstalled
{
public:
    explicit CIndexInstalled(std::shared_ptr<IncrementalDirChange::IIndex> ptrIndex) { IncrementalDirChange::SetIndex(ptrIndex); }
    ~CIndexInstalled() { IncrementalDirChange::SetIndex(nullptr); }
};

// A fresh agent home with a results folder and a data folder (one output group), a callback over
// them and an installed index; files made by Unchanged are held by this job's dir change
// without having been collected.
class CReAddFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    std::string Unchanged(const std::string& name, int collectId = 3);

    CTempAgentHome home{"wfreadd"};
    std::string results, data;
    std::shared_ptr<CReAddCallback> callback;
    std::shared_ptr<CScanJobCallback> base;
    std::shared_ptr<CRecordedIndex> index = std::make_shared<CRecordedIndex>();
    CIndexInstalled installed{index};
};
