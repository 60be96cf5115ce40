#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CItemConsumerChain.h"

class CBackupOutConsumer;
class CFileNameFactory;
class ContentMapperAPI;
class QDJobCtrlClient;
class QdErrorControl;

// The job's single consumer of failed items: writes one line per failure into the scan-failures
// file ("scan_Failures.qdf", see CBackupOutConsumer) and counts the failures to report: the lines
// written minus those the job's error-control rules keep out of reporting.
//
// One writer per job: whoever else writes failure lines of this job (the callback's failures
// collect file) takes GetBackingWriter, so the lines of all writers stay in the one file and in
// the count. Process may be entered by many scan threads at once.
class CFileSystemScanFailureConsumer : public CItemConsumerChain
{
public:
    // Without a file-name factory the consumer writes nothing, counts 0 and passes items on.
    CFileSystemScanFailureConsumer(std::shared_ptr<CFileNameFactory> ptrFileNameFactory,
                                   std::shared_ptr<ContentMapperAPI> ptrContentMapper);
    ~CFileSystemScanFailureConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    uint64_t getProcessedItemsCount() const override;
    // The hook that drops a failed item before it is written; the base keeps every item.
    virtual bool IsSkipFailedItem(const CItemPtr& ptrItem);

    // Attaches the error-control rules of the application's client (replacing earlier ones).
    // Without a client id the consumer goes on without rules ("Failed to get ClientId").
    void SetQdErrorControl(std::shared_ptr<QDJobCtrlClient> ptrJobControl, const std::string& strApplicationId);
    // Attaches rules built elsewhere (replacing earlier ones); empty detaches them.
    void SetErrorControl(std::shared_ptr<QdErrorControl> ptrControl);
    // Closes (commits) the failures file; an error of the close is logged only.
    void CloseBackingFile();

    // The failures writer (empty without a factory).
    std::shared_ptr<CBackupOutConsumer> GetBackingWriter() const { return m_ptrWriter; }
    uint64_t GetSkippedFromReportingCount() const;
    // The first lines written that count as failures (at most kFirstLinesKept), in the list's
    // format: they name the failures when the list itself is never put in place.
    std::vector<std::string> GetFirstLines() const;
    static const size_t kFirstLinesKept = 5;
    // The job's content paths: the first line written of each (whether or not it counts) is
    // kept, so that a job that scanned nothing can say why each path was not scanned.
    void SetContentPaths(const std::list<std::string>& paths);
    // The first line written of each content path, in the paths' order, when every content path
    // has one (none of them was scanned); empty otherwise.
    std::vector<std::string> LinesOfEveryContentPath() const;
    // Whether a failed item may hide what lies behind it: a folder the scan could not read, a
    // link whose target it could not reach, an item whose kind it could not tell. A regular file
    // hides nothing; neither does an item that does not exist (a dangling link leads nowhere).
    static bool MayHideWhatLiesBehind(const CItem& item);
    // Whether a failed item of this job may have hidden what lies behind it.
    bool LeftWhatLiesBehindUnread() const { return m_bHidesBehind.load(); }

protected:
    std::shared_ptr<CBackupOutConsumer> m_ptrWriter;
    std::shared_ptr<CFileNameFactory> m_ptrFileNameFactory;
    std::shared_ptr<ContentMapperAPI> m_ptrContentMapper;
    std::shared_ptr<QDJobCtrlClient> m_ptrJobControl;  // kept alive for the rules, which use it
    std::shared_ptr<QdErrorControl> m_ptrErrorControl;
    mutable std::recursive_mutex m_lock;  // the error control and the skipped count
    std::string m_strResultsFolder;
    uint64_t m_ullSkippedCount;
    std::vector<std::string> m_firstLines;
    std::map<std::string, std::string> m_contentLines;  // every content path; its line once written
    std::atomic<bool> m_bHidesBehind{false};
};

typedef std::shared_ptr<CFileSystemScanFailureConsumer> CFileSystemScanFailureConsumerPtr;
