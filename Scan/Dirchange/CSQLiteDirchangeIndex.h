#pragma once
#include <memory>

#include "Scan/Dirchange/CSQLiteDirchange.h"
#include "Scan/IncrementalDirChange.h"

// The change store standing in for the job-wide dir-change index while a job with the SQLite
// change store runs, so that the shared steps that ask the index (queued paths between scan
// passes, content folders that produced no items) ask the store. Presence: a folder row for a
// folder, a file row for a file. Collect state: a file is added when its row holds the collect
// mark; a folder counts as recorded once its row exists (nothing to hand on for it). The index
// operations that open, load or close a flat image do nothing here: the store has its own life.
class CSQLiteDirchangeIndex : public IncrementalDirChange::IIndex
{
public:
    explicit CSQLiteDirchangeIndex(const CSQLiteDirchangePtr& ptrStore);
    ~CSQLiteDirchangeIndex() override;

    CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem) override;
    CZuError Init(int64_t llJobId, const std::string& strPath, std::shared_ptr<ContentMapperAPI> ptrMapper, bool bTrueUp,
                  bool bItemInfo, bool bSecondVersion) override;
    void SetMaxPathLength(uint32_t uBytes) override;
    CZuError SetPreviousBackingFile(const std::string& strPath) override;
    void SetIncludeFiles(bool bInclude) override;
    void Close() override;
    CZuError CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId,
                                   int* pnACLOnly) override;
    // The comparison keeps the previous store's entries of what the scan could not read.
    void RecordFailedItem(const CItemPtr& ptrItem) override;
    // ... and what it holds outside the roots the scan walked, when paths were left unwalked.
    void KeepRecordsOutside(const std::vector<std::string>& roots) override;

private:
    CSQLiteDirchangePtr m_ptrStore;
};
