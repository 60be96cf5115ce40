#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Base/FXCriticalSection.h"
#include "Base/auto_fileptr.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CItemEvaluator.h"

class StoreResults;

// The consumer of an archive-and-delete volume: deletes each regular file that the volume's
// archive evaluator selects and records it in the volume's delete log. Folders, links, devices
// and other items are never deleted, and the evaluator is not asked about them.
//
// Delete log: a file of its own per consumer (the job's results store hands out a new
// "backup_*" name each time), emptied when opened. One line per selected file:
//     <local path, name-encoded>|<size on disk>|<result of the removal: 0, or the error's code>
// The path is written in the work files' name encoding, so every line splits into exactly three
// fields at "|". Each line is flushed before the next removal; once a line cannot be written the
// consumer deletes nothing more (the job gets a pending cause), so no file is gone without its
// record.
//
// Removal: only the file the scan saw. The parent folders are opened one by one from "/" without
// following a symbolic link, the file is examined there, and it is removed (unlinkat) only when it
// is still a regular file with the device, inode, size and modification time the scan reported; a
// file replaced meanwhile, or one behind a folder swapped for a link, stays (the line records the
// refusal's code).
//
// Threads: the scan threads of the volume call Process concurrently; removals run unlocked, the
// log lock serialises only the line writes. Initialize runs before, Close after the scan.
class CArchiveDeleteConsumer : public CItemConsumer
{
public:
    explicit CArchiveDeleteConsumer(const CItemEvaluatorPtr& ptrEvaluator);
    ~CArchiveDeleteConsumer() override;

    // Opens the delete log at a new path of the job's results store.
    CZuError Initialize(unsigned long ulRealmsetId, long long llJobId);
    // Deletes the item when selected and logs it; always success.
    CZuError Process(const CItemPtr& ptrItem) override;
    // Closes the delete log; a second call does nothing.
    void Close();
    std::string GetDeleteLogFilePath() const { return m_strDeleteLogPath; }

    // Selected files whose removal failed or was refused.
    int64_t GetFailedRemovals() const { return m_llFailedRemovals.load(); }
    // Whether a line could not be written (deletion stopped).
    bool HasLogFailed() const { return m_bLogFailed.load(); }

    // Removes the file of the item as described above: success, or why it stays.
    static CZuError RemoveVerified(const CItem& item);

protected:
    std::shared_ptr<StoreResults> m_ptrStoreResults;
    CItemEvaluatorPtr m_ptrEvaluator;
    auto_fileptr m_logFile;
    std::string m_strDeleteLogPath;
    FXCriticalSection m_csLog;

private:
    std::atomic<int64_t> m_llFailedRemovals;
    std::atomic<bool> m_bLogFailed;
    long long m_llJobId;
};

typedef std::shared_ptr<CArchiveDeleteConsumer> CArchiveDeleteConsumerPtr;
