#pragma once
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Scan/Brindle/CArchiveDeleteGuard.h"
#include "Scan/Brindle/CScanFileSystemBrindleJobCallback.h"
#include "Scan/Brindle/CScanStatsCache.h"
#include "Scan/IArchiveDeleteResults.h"

class CArchiveDeleteConsumer;

// The scan-job callback of the archive-and-delete job (type 55). Every volume gets the archive
// evaluator the archiving callback chooses for it and one CArchiveDeleteConsumer, which deletes
// the selected files and writes the volume's delete log; the volume's dir-change and ancestor
// consumers do nothing, so no collect, dir-change or StubCollect file is written. Volume watching,
// compaction, the mount configuration, collect splitting, result-folder processing and the
// dir-change comparison are not done (the subclient's previous image and deleted-items files stay
// as they were), and the job completes in the scan phase.
//
// Statistics: the totals of the job's delete logs, "backup_<job id>_<n>.log" in the job's own
// folder of the results store (never any other file): those of this attempt and those of earlier
// attempts of the same job (a phase restarted with the same job id), so that every file any
// attempt deleted counts once. Read once and cached; no delete log means zero totals.
//
// Volumes are found again by their unique id; a volume whose id cannot be found is known by its
// local path instead, so two such volumes never share a chain (nor one's quota).
//
// Symbolic links are followed where the backup of the subclient follows them (the agent setting
// that turns "SC:FollowSymLink" on): a link, content path or not, has its target scanned in a
// later pass, with the backup's rule of whose targets a link may lead to.
//
// Threads: GetOutputHandler runs on the scan threads under the output-resources lock; everything
// else runs on the job's thread after the scan.
class CScanJobFileArchivingDeleteCallback : public CScanFileSystemBrindleJobCallback, public IArchiveDeleteResults
{
public:
    CScanJobFileArchivingDeleteCallback();
    ~CScanJobFileArchivingDeleteCallback() override;

    std::string AsString() const override;
    // The job's failure consumer (CArchiveDeleteFailureConsumer, once the job's guard is set):
    // what the job itself removed is no failure.
    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    std::shared_ptr<ISplitCollectFiles> GetSplitCollectFileInterface() override;
    std::shared_ptr<IPostProcessResultFolder> GetPostProcessResultFolderInterface() override;
    CZuError Compact() override;
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override;
    CZuError ShouldCompleteInScan(bool& bComplete) override;
    CZuError CreateMountConfigFile() override;
    CZuError StartWatchingVolume(const std::string& strVolume) override;
    // No dir-change comparison: the job records no image, so comparing would report every item
    // of the subclient's previous image as deleted.
    bool SupportPostProcessDirChangeInterface() const override;
    // The target of a link as the backup follows it ("SC:FollowSymLink"), the folders that lead
    // to it named without links, since the removal never passes a link (a target that is a link
    // itself is followed by the next pass, as in the backup); a link whose target's folder cannot
    // be resolved is not followed.
    CZuError GetItemFromSymLink(const std::shared_ptr<CItem>& ptrLink, std::shared_ptr<CItem>& ptrTarget) override;

    // The cached totals, read from the delete logs on first use.
    CZuError GetStats(CScanStatsCachePtr& ptrStats) override;
    // Adds one delete log's totals to the counters. Errors: Win32 1627 "open(%s) failed" when the
    // file exists but cannot be read, errno 2 "%s doesnt exist" when it does not.
    CZuError GetStatsFromCollectFile(const std::string& strPath, long long& llFilesFound, long long& llFilesDeleted,
                                     unsigned long long& ullDataSize, unsigned long long& ullDeletedDataSize);

    // The delete logs handed out so far, in order.
    std::list<std::string> GetDeleteLogPaths() const;
    // The folder of the job's records (delete logs and intent journals of every attempt).
    std::string GetJobRecordFolder();

    // The job's guard (agent folders, stop), handed to every delete consumer.
    void SetDeleteGuard(const CArchiveDeleteGuardPtr& ptrGuard) { m_ptrGuard = ptrGuard; }
    const CArchiveDeleteGuardPtr& GetDeleteGuard() const { return m_ptrGuard; }
    bool HasDeleteGuard() const override { return m_ptrGuard != nullptr; }
    // Why the deleting stopped (a record that could not be written), or success.
    CZuError GetRecordFailure() const;

    // Over all volumes of this attempt: regular files examined; selected files whose removal
    // failed (not refusals) and the first failure's text; files kept, by reason (the evaluators'
    // reasons and the delete consumers' refusals).
    long long GetCheckedFiles() const override;
    long long GetFailedRemovals() const override;
    std::string GetFirstRemovalFailure() const override;
    std::map<std::string, int64_t> GetKeptCounts() const override;
    // The reason of the files a volume without anything to free kept.
    static const char* const kKeptNothingToFree;

protected:
    // The delete chain of a new volume: the archive evaluator's delete consumer (with its delete
    // log) under the backup's selection links (AddSelectionLinks); dir change and ancestors do
    // nothing.
    CZuError CreateArchivingResource(const std::string& strVolume, const std::string& strLocalPath,
                                     const std::string& strVolumeId, int32_t nIndex, const CBagPtr& ptrBag,
                                     COutputResources& resource) override;

private:
    std::list<std::shared_ptr<CArchiveDeleteConsumer>> DeleteConsumers() const;
    // The realmset and job id of the bag (0 when absent).
    void JobIds(uint64_t& ullRealmsetId, int64_t& llJobId);

    CArchiveDeleteGuardPtr m_ptrGuard;
    CScanStatsCachePtr m_ptrStatsCache;
    std::string m_strDeleteLogPath;
    std::list<std::string> m_listDeleteLogPaths;
};

typedef std::shared_ptr<CScanJobFileArchivingDeleteCallback> CScanJobFileArchivingDeleteCallbackPtr;
