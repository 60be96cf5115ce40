#pragma once
#include <list>
#include <memory>
#include <set>
#include <string>

#include "Base/CZuError.h"
#include "Base/QdFIFO.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CItem.h"

class CScanJobCallback;
class CSubclientContent;
class COutputHandler;

// Adds the users' settings (the migration-assistant content) to the backup after the scan. The
// subclient names them with the moniker "%MigrationAssistant%" in its content, filter exceptions
// or filters; the content records three flags. The processor builds its own filter sets from the
// content, filters and system filters, walks the user-settings paths breadth first, skips files
// the scan recorded, and hands each remaining file, after the ancestor folders the scan did not
// record, to the output handler of volume "/", flagged in its item bag
// ("DirChangeItemBackupFrequency" 1, and "MigrationAssistant" unless the content names the
// moniker).
//
// Moniker state: 2 (filters name it, filter exceptions do not) skips the walk; 1 (content or
// filter exceptions name it) skips only paths the regular scan covers; 0 skips paths covered by
// the content or excluded by any filter.
//
// The user-settings paths come from GetListOfContentsToBackup, the one place where such paths
// enter; this system has no source of them, so it gives none and a run hands on nothing.
// Runs on the job's thread during cleanup; takes no lock.
class CProcessMigrationAssistantContent
{
public:
    CProcessMigrationAssistantContent();
    virtual ~CProcessMigrationAssistantContent();

    // The whole run; success and nothing done without a callback or content.
    virtual CZuError Run(std::shared_ptr<CScanJobCallback>& ptrCallback, std::shared_ptr<CSubclientContent>& ptrContent);
    virtual CZuError Initialize();
    virtual CZuError Configure();
    virtual CZuError ProcessContent();
    virtual CZuError Finalize();
    virtual CZuError ProcessFolder(const std::string& strFolder);
    virtual CZuError ProcessFile(std::shared_ptr<CItem> ptrItem);
    virtual CZuError ProcessItem(std::shared_ptr<CItem> ptrItem);
    virtual CZuError GetOutputHandler(std::shared_ptr<CItem> ptrItem);
    virtual CZuError AddFilterItem(std::shared_ptr<CFilterSet>& ptrSet, BFilterNodeState state, const std::string& strItem);
    virtual CZuError GetItem(const std::string& strPath, std::shared_ptr<CItem>& ptrItem);
    // True when the walk must skip the path.
    virtual bool IsFiltered(const std::string& strPath);
    virtual CZuError GetListOfContentsToBackup(std::set<std::string>& paths);
    virtual CZuError ProcessListOfContentsToBackup(std::set<std::string>& paths);
    virtual CZuError SetMigrationAssistantFlags(std::shared_ptr<CItem> ptrItem);

    // Reads the three moniker flags of the content into the moniker state and the item flag.
    void InitializeMigrationAssistantMoniker();
    int GetMonikerState() const { return m_nMonikerState; }
    bool GetFlagItems() const { return m_bFlagItems; }

protected:
    std::shared_ptr<CFilterSet> m_ptrContentSet;
    std::shared_ptr<CFilterSet> m_ptrFilterSet;
    std::shared_ptr<CFilterSet> m_ptrSystemFilterSet;
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
    std::shared_ptr<CSubclientContent> m_ptrContent;
    std::shared_ptr<QdFIFO<std::string>> m_ptrFolderQueue;
    std::shared_ptr<COutputHandler> m_ptrOutputHandler;
    int32_t m_nMonikerState;
    bool m_bFlagItems;
};

typedef std::shared_ptr<CProcessMigrationAssistantContent> CProcessMigrationAssistantContentPtr;
