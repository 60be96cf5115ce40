#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Base/FXCriticalSection.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Scan/Brindle/CArchiveDeleteGuard.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"

class StoreResults;

// The consumer of an archive-and-delete volume: deletes each regular file that the volume's
// archive evaluator selects and records it. Folders, links, devices and other items are never
// deleted, and the evaluator is not asked about them.
//
// Record (CArchiveDeleteRecord): a delete log of its own per consumer (the job's results store
// hands out a new "backup_*" name each time) with its intent journal beside it. Before a file is
// removed its intent (its identity and the name it is moved to before the unlink) is on disk;
// after, its outcome line "<path>|<size on disk>|<code>" (code 0: removed; the size is 0 for a
// name whose file keeps other names, which frees nothing). A selected file that
// is not removed (refused, or the removal failed) gets its outcome line with the code. Once a line
// cannot be written, the job's guard is stopped with the cause: no consumer deletes anything
// more, and the job fails with that cause.
//
// Removal: only the file the scan saw, never below an agent folder, never one open, never a stub.
// The parent folders are opened one by one from "/" without following a symbolic link, and each
// is compared with the agent folders the job's guard recorded (by device and inode). The file
// must still be a regular file with the device, inode, size, modification and change time the
// scan reported; it is opened in its folder, its intent written, and a write lease taken
// (CArchiveLeasedRemoval): refused while any process has the file open or mapped ("opened since
// the scan"), and from then on no process opens it unseen. With the lease held the file must be
// unchanged and have no seal of the HSM stand-in (KJHSMStubIdentity::HasSeal: a stub, whatever it
// looks like now, is never deleted as data; "sealed stub"; a seal that cannot be looked for keeps
// the file as a failure), nor stub data (a file that carries a mark whose seal cannot be matched:
// its data may be only in an archive copy; "stub data without its seal", Win32 4392, reported for
// a person to judge), nor be what a recall that stopped right after its exchange left
// (CHsmExchangedRecall: the recalled data the stub's seal proves, or whatever is under the
// recall's temporary name; "recall not finished", Win32 329: the next recall finishes or undoes
// it). Then its name is moved aside, what the move took is checked to be the
// file judged (another file saved over the name after the last check gets the name back
// untouched, and the judged file counts as "changed since the scan"), and, unless a process is
// waiting to open it (its name is put back, after a kept line in the journal), it is unlinked in
// the removal's private folder, where no other account can put a file. A
// file rewritten meanwhile (also with its size and modification time put back), one replaced, one
// behind a folder swapped for a link, or one under a removal's aside name stays.
//
// Threads: the scan threads of the volume call Process concurrently; the walk down the path runs
// unlocked, the record lock serialises intent, removal and outcome. Initialize runs before, Close
// after the scan.
class CArchiveDeleteConsumer : public CItemConsumer
{
public:
    // Reasons a selected file was kept, as the job's summary names them.
    static const char* const kKeptChanged;      // "changed since the scan"
    static const char* const kKeptAgentFolder;  // "agent folder"
    static const char* const kKeptStopped;      // "deleting stopped"
    static const char* const kKeptOpen;         // "opened since the scan"
    static const char* const kKeptStub;         // "sealed stub"
    static const char* const kKeptUnsealedStub; // "stub data without its seal"
    static const char* const kKeptRecallNotFinished; // "recall not finished"

    explicit CArchiveDeleteConsumer(const CItemEvaluatorPtr& ptrEvaluator);
    ~CArchiveDeleteConsumer() override;

    // The job's guard (agent folders, stop); without one the consumer makes its own, which
    // knows no agent folder.
    void SetGuard(const CArchiveDeleteGuardPtr& ptrGuard);
    // Opens the delete log at a new path of the job's results store, and its intent journal.
    CZuError Initialize(unsigned long ulRealmsetId, long long llJobId);
    // Deletes the item when selected and records it; always success (a record that cannot be
    // written stops the guard, and the job fails with its cause).
    CZuError Process(const CItemPtr& ptrItem) override;
    // Closes the record (its files brought to disk); a second call does nothing.
    CZuError Close();
    std::string GetDeleteLogFilePath() const { return m_strDeleteLogPath; }

    // Regular files shown to the evaluator.
    int64_t GetCheckedFiles() const { return m_llChecked.load(); }
    // Selected files whose removal failed (not refusals), and the first failure's text.
    int64_t GetFailedRemovals() const { return m_llFailedRemovals.load(); }
    std::string GetFirstFailure() const;
    // Selected files kept, by reason (kKept...); the evaluator's own reasons are not here.
    std::map<std::string, int64_t> GetKeptCounts() const;
    const CItemEvaluatorPtr& GetEvaluator() const { return m_ptrEvaluator; }
    const CArchiveDeleteGuardPtr& GetGuard() const { return m_ptrGuard; }

    // Opens the folder that holds the file, one component at a time from "/" without following
    // a link, and refuses a way through an agent folder of the guard (may be null): Win32 5
    // naming the folder. strName receives the file's name.
    static CZuError OpenParentFolder(const std::string& strPath, const CArchiveDeleteGuard* pGuard, auto_handle& folder,
                                     std::string& strName);
    // Success when the file is still the regular file the scan saw; errno ESTALE otherwise.
    static CZuError CheckUnchanged(int nFolder, const std::string& strName, const CItem& item);
    // Success when the open file (fd, with this status) has no seal and carries no stub data:
    // Win32 1920 for a stub, Win32 4392 for stub data without its seal, the lookup's error when
    // that cannot be told.
    static CZuError CheckNoSeal(int fd, const struct stat& status, const std::string& strPath);
    // Success when the open file strName of the folder nFolder is nothing a recall stopped right
    // after its exchange left to settle: Win32 329 for the recalled data of such a recall, or a
    // file under its temporary name; the lookup's error when that cannot be told.
    static CZuError CheckNoStoppedRecall(int nFolder, const std::string& strName, int fd, const struct stat& status,
                                         const std::string& strPath);

protected:
    // The removal of a selected file on record (under the record lock): checks, intent, lease,
    // checks again, removal. The error keeps the file; bStopped: its intent could not be written
    // (the guard is stopped, and the file stays without an outcome line); ulLinksLeft: the names
    // the removed file still has elsewhere.
    CZuError RemoveOnRecord(const CItem& item, int nFolder, const std::string& strName, uint64_t ullSize, bool& bStopped,
                            unsigned long& ulLinksLeft);
    // Records the outcome of one selected file (stopping the guard when that fails); under the
    // record lock.
    void RecordOutcome(const std::string& strPath, uint64_t ullSize, const CZuError& removal);
    // Stops the job's deleting: the record failed with this error.
    void RecordFailed(const CZuError& error);
    // Counts a file that stays for the error's reason.
    void CountKept(const std::string& strPath, const CZuError& removal);

    std::shared_ptr<StoreResults> m_ptrStoreResults;
    CItemEvaluatorPtr m_ptrEvaluator;
    CArchiveDeleteGuardPtr m_ptrGuard;
    CArchiveDeleteRecord m_record;
    std::string m_strDeleteLogPath;
    FXCriticalSection m_csRecord;

private:
    std::atomic<int64_t> m_llChecked;
    std::atomic<int64_t> m_llFailedRemovals;
    std::atomic<int64_t> m_llKeptChanged;
    std::atomic<int64_t> m_llKeptAgentFolder;
    std::atomic<int64_t> m_llKeptStopped;
    std::atomic<int64_t> m_llKeptOpen;
    std::atomic<int64_t> m_llKeptStub;
    std::atomic<int64_t> m_llKeptUnsealedStub;
    std::atomic<int64_t> m_llKeptRecallNotFinished;
    mutable std::mutex m_failureLock;
    std::string m_strFirstFailure;
};

typedef std::shared_ptr<CArchiveDeleteConsumer> CArchiveDeleteConsumerPtr;
