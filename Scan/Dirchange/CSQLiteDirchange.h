#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "Platform/Storage/CContentContainer.h"
#include "Platform/Storage/CContentContainerOwner.h"
#include "Scan/Dirchange/CContentContainerBuffer.h"
#include "Scan/Dirchange/CContentContainerWriter.h"
#include "Scan/Dirchange/IContentContainerFormatter.h"

// The change store of the file-system job that keeps its dir change in a content-container
// database: the current store (the pending database this scan fills), the buffers that write
// into it, presence and collect-mark queries, and the names of the current and previous stores
// for the comparison. Reached through CSQLiteDirchangeCtx.
//
// Every operation but the name accessors, SetCurrentDirchangeFormatter and the previous store's
// check holds the store's lock.
// Lookup failures other than not found (Win32 1168) are returned by every query. Close closes the
// buffers and then the database, writing its completion mark last, with the subclient, the job
// that wrote it and the job's level: a store is whole only then, and belongs to that job's chain.
class CSQLiteDirchange
{
public:
    CSQLiteDirchange();
    virtual ~CSQLiteDirchange();

    // Opens the current store once (the path does not set the current name), written for the
    // subclient ("<realmset>:<application number>") by the job of the backup level (1, 2 or 4);
    // empty and 0: for no job.
    CZuError Init(const std::string& strPath, const std::string& strSubclient = std::string(), int64_t llJobId = 0,
                  int nLevel = 0);
    CZuError CreateCurrentDirchangeBuffer(CContentContainerBufferPtr& ptrBuffer);
    CZuError SetCurrentDirchangeFormatter(const IContentContainerFormatterPtr& ptrFormatter);
    CZuError IsFolderItemPresentInCurrentDirchange(const CItemPtr& ptrItem, bool& bPresent);
    CZuError IsFileItemPresentInCurrentDirchange(const CItemPtr& ptrItem, bool& bPresent);
    // A file: present when its row exists, added when its document holds the collect mark. A
    // folder is reported neither.
    CZuError CheckIfItemIsAddedToCollect(const CItemPtr& ptrItem, bool& bPresent, bool& bAddedToCollect);
    // Notes that a file row is to be marked collected (State Collect and Updated); not stored:
    // 1168. The marks are written by WriteCollectMarks (at the latest by Close, before the
    // completion mark).
    CZuError NoteItemAddedToCollect(const std::string& strPath);
    // Writes the marks noted since the last call, in the order of the rows' ids, in transactions
    // of kMarksPerTransaction rows. On failure the marks stay noted (writing one again changes
    // nothing).
    CZuError WriteCollectMarks();
    static constexpr size_t kMarksPerTransaction = 10000;
    CZuError FlushBuffer();
    // Builds the current store's look-up index once its rows are written (before a comparison).
    CZuError IndexCurrentDirchange();
    CZuError Close();

    void SetCurrentDirchangeName(const std::string& strPath) { m_strCurrentName = strPath; }
    void SetPreviousDirchangeName(const std::string& strPath) { m_strPreviousName = strPath; }
    std::string GetCurrentDirchangeName() const { return m_strCurrentName; }
    std::string GetPreviousDirchangeName() const { return m_strPreviousName; }
    // Whose store the previous one must be (set by the job's Prepare before any comparison).
    void SetPreviousDirchangeOwner(const KJ::CContentContainerOwner& owner);
    // The job found the previous store whole (closed whole, of a form this version reads): the
    // comparison need not check that again.
    void SetPreviousDirchangeWhole() { m_bPreviousWhole = true; }
    bool IsPreviousDirchangeWhole() const { return m_bPreviousWhole; }
    // Checks the pages of the previous store (SQLite's quick check, which reads every page) on a
    // thread of its own while the scan runs (a check started before is waited for and replaced).
    // onDamaged is told a failure once, when it is waited for.
    CZuError StartPreviousDirchangeCheck(const std::string& strPath,
                                         const std::function<void(const CZuError&)>& onDamaged);
    // Waits for that check: its failure (Win32 13 for a damaged store), or success (also when
    // none was started).
    CZuError WaitPreviousDirchangeCheck();
    bool GetPreviousDirchangeOwner(KJ::CContentContainerOwner& owner);

    // The job's content roots (CPhaseWorkFiles::ContentRootOf of each content entry): the
    // comparison tells by them the folders the store holds only as the folders of content roots.
    void SetContentRoots(const std::vector<std::string>& roots);
    std::vector<std::string> GetContentRoots();

    // A path this scan could not read (a folder it could not list, a file it could not look at):
    // the comparison keeps what the previous store holds of it. Called by the scan threads.
    void RecordUnreadPath(const std::string& strPath);
    std::vector<std::string> GetUnreadPaths();
    // The scan left unwalked what its walks would have reached: the comparison keeps what the
    // previous store holds outside the roots it walked (IncrementalDirChange::KeepRecordsOutside).
    void KeepEntriesOutside(const std::vector<std::string>& roots);
    // False when the scan walked everything it reached; else the roots it walked.
    bool GetRootsIfKeptOutside(std::vector<std::string>& roots);

private:
    CZuError NotInitialized(const FXCodeLocation& location, const char* what) const;
    // WriteCollectMarks with the store's lock held.
    CZuError WriteCollectMarksLocked();

    std::string m_strPreviousName;
    std::string m_strCurrentName;
    std::mutex m_lock;
    bool m_bInitialized;
    std::string m_strSubclient;
    int64_t m_llJobId;
    int m_nLevel = 0;
    bool m_bOwnerSet;
    bool m_bPreviousWhole = false;
    KJ::CContentContainerOwner m_previousOwner;
    std::set<std::string> m_unread;
    bool m_bKeepOutside = false;
    std::set<std::string> m_walkedRoots;
    std::vector<std::string> m_contentRoots;
    // The check of the previous store's pages, its outcome and whom to tell of a failure.
    std::unique_ptr<CScanThreads::CBackground> m_ptrPreviousCheck;
    CZuError m_previousCheck = CZuError::Success();
    // A check of the previous store's pages was started: only then does a success of the wait
    // mean the pages were checked.
    bool m_bPreviousCheckStarted = false;
    std::function<void(const CZuError&)> m_onPreviousDamaged;
    KJ::CContentContainerPtr m_ptrContainer;
    CContentContainerWriterPtr m_ptrWriter;  // the one writer of every buffer's rows
    IContentContainerFormatterPtr m_ptrFormatter;
    std::vector<CContentContainerBufferPtr> m_buffers;
    // The file rows noted to be marked collected, by row id (the current store's ids are its
    // rows' numbers from 1: a bit a row).
    std::vector<bool> m_collectMarks;
    size_t m_nCollectMarks = 0;
};

typedef std::shared_ptr<CSQLiteDirchange> CSQLiteDirchangePtr;
