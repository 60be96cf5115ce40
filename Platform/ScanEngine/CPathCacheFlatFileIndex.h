#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CDirChangeItemIdentity.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "Platform/ScanEngine/FVBase.h"

class CAtomicFileWriter;
class ContentMapperAPI;
class CPathCacheScanData;
class CFlatFileIndexFormatter;
class CFlatFileIndexParser;
class CFlatFileIndexItemInfoFactory;
class CPathCacheFlatFileIndexBuffer;
class CPathCacheFlatFileIndexCompareCallback;
class CPathCacheImageLookup;

// The dir-change index container: the image of a scanned tree (current backing file) and the
// image of an earlier scan (previous backing file), one record per path with the item
// information of the record plug-ins (formatter and parsers).
//
// Kinds: FindItem/FindItemInfo take 16 for a folder and 32 for any other item; the previous-image
// lookups take 1 for a folder and 2 for any other item. Look-ups are safe from many threads while
// buffers flush records into the current image.
//
// Storage (docs/platform/13-dir-change.md, "Dir-change tracking"): buffers
// (CPathCacheFlatFileIndexBuffer) hold records in memory and flush them as sorted runs, anonymous
// files beside the backing file; runs of one size are merged as they pile up. Close merges every
// run into the backing file, each folder just before its contents, the latest write of a path
// winning. The previous image is read in place. Memory holds the buffers and a sparse index per
// file, never every path.
//
// The runs keep, per record, the text of the installed formatter, or, where none is installed,
// of the run formatter: look-ups and comparisons see the value each record was given even when
// the backing file carries no item information. The backing file holds only what the installed
// formatter writes.
class CPathCacheFlatFileIndex : public std::enable_shared_from_this<CPathCacheFlatFileIndex>
{
public:
    enum EItemKind
    {
        eKindPreviousFolder = 1,
        eKindPreviousFile = 2,
        eKindFolder = 16,
        eKindFile = 32
    };

    CPathCacheFlatFileIndex();
    virtual ~CPathCacheFlatFileIndex();

    // Binds the image this index writes (its folder also holds the runs); the mapper is not used.
    virtual CZuError SetCurrentBackingFile(const std::string& strPath, ContentMapperAPI* pMapper = nullptr);
    // Loads an earlier image: every line is checked before any of it is used (a malformed line, a
    // path that is not canonical, a record whose item information the previous-image parser
    // refuses, a closing line that does not match: Win32 13 with the file and the line, and the
    // image is not taken); an image out of order is sorted into a run. A one-off run's image (its
    // closing line carries CPathCacheSortedFile::kOneOffMark) is no earlier state of any job: Win32
    // 1630 naming it, by every road that loads one. The mapper is not used.
    virtual CZuError SetPreviousBackingFile(const std::string& strPath, ContentMapperAPI* pMapper = nullptr);
    // The same, taking the image only when its closing line names one of the jobs llFirstJobId to
    // llLastJobId as the job that wrote it (none when llFirstJobId > llLastJobId); otherwise Win32
    // 13 naming the job found and the one expected.
    // An image whose closing line names a subclient is taken only when it is strSubclient (when
    // that is not empty).
    CZuError SetPreviousBackingFileOfJobs(const std::string& strPath, int64_t llFirstJobId, int64_t llLastJobId,
                                          const std::string& strSubclient = std::string());
    // The same, taking the image of any job only when its closing line names strSubclient as the
    // subclient it was written for; an image of another subclient, or one that names none
    // (written before images named their subclient): Win32 13 naming what it names.
    CZuError SetPreviousBackingFileOfSubclient(const std::string& strPath, const std::string& strSubclient);
    // The job id the image's closing line names (IncrementalDirChange::Init gives the job's).
    void SetImageJobId(int64_t llJobId);
    int64_t GetImageJobId() const;
    // The subclient the image's closing line names ("<realmset>:<application number>"; empty:
    // none), with the one-off mark after it when bOneOff (a one-off run's image). A malformed
    // name, or the mark without a subclient: Win32 87, and the setting is left as it was.
    CZuError SetImageSubclient(const std::string& strSubclient, bool bOneOff = false);
    std::string GetImageSubclient() const;
    // The job id the closing line of the previous image names; 0 when none is loaded.
    int64_t GetPreviousImageJobId() const;
    // The subclient the closing line of the previous image names; empty when it names none or
    // none is loaded.
    std::string GetPreviousImageSubclient() const;
    virtual void SetItemInfoFormatter(const std::shared_ptr<CFlatFileIndexFormatter>& ptrFormatter);
    virtual void SetCurrentBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser);
    virtual void SetPreviousBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser);
    // Kept; records are never added on a record kind's behalf.
    virtual void SetAncestorItemInfoFactory(const std::shared_ptr<CFlatFileIndexItemInfoFactory>& ptrFactory);
    // Kept; a record without item-information text is still given to the parser (no fields), so
    // look-ups never answer an empty value for a record they find.
    virtual void SetAvoidLoadingEmptyItemInfo(bool bAvoid);
    // Kept and answered; files are recorded whatever it says.
    virtual void SetIncludeFiles(bool bInclude);
    virtual bool IsIncludeFiles() const;

    // The formatter whose text the runs keep when no formatter is installed.
    void SetRunItemInfoFormatter(const std::shared_ptr<CFlatFileIndexFormatter>& ptrFormatter);
    std::shared_ptr<CFlatFileIndexItemInfoFactory> GetAncestorItemInfoFactory() const;
    bool IsAvoidLoadingEmptyItemInfo() const;
    std::string GetCurrentBackingFilePath() const;
    // The previous image loaded; empty when none is.
    std::string GetPreviousBackingFilePath() const;

    // A path this scan could not read (a failure item). A comparison reports nothing at or below
    // it as gone: records of the earlier image there are kept in the current image instead.
    void AddFailedPath(const std::string& strPath);
    bool IsAtOrBelowFailedPath(const std::string& strPath) const;
    // The scan left paths unwalked that its walks would have reached (the passes through links
    // and mounts ran out): what lies outside the roots it walked (its content and the link
    // targets and mounts of its passes) may be behind them. A comparison keeps the earlier
    // image's records there, as it keeps a failed path's.
    void KeepRecordsOutside(const std::vector<std::string>& roots);
    // Whether the comparison keeps the earlier image's record of the path instead of reporting it
    // gone: it is at or below a failed path, or outside the walked roots when those are set.
    bool KeepsEarlierRecord(const std::string& strPath) const;

    // Look-ups answer bFound, and an error (never "not there") when the image cannot be read
    // where the path would be (a read failure with its errno, an image cut short under it).
    // Whether the current image holds the path with that kind (16 folder, 32 other).
    virtual CZuError FindItem(const std::string& strPath, int nKind, bool& bFound) const;
    // The item information of the path in the current image; empty (and success) when absent.
    virtual CZuError FindItemInfo(const std::string& strPath, int nKind, FVBasePtr& ptrInfo) const;
    // Whether the previous image holds the path with that kind (1 folder, 2 other), with its scan
    // data (the record's item information).
    virtual CZuError FindPreviousItem(const std::string& strPath, int nKind, std::shared_ptr<CPathCacheScanData>& ptrData,
                                      bool& bFound) const;
    // The same without the item information, for the previous dir change's presence look-up
    // (IDirChange::IsPresent, whose answer carries no error): a look-up that fails is logged
    // with its cause and answers "not there".
    bool HasPreviousItem(const std::string& strPath, int nKind) const;
    // Whether the previous image holds the path as a folder, with the identity its record keeps
    // (unset when it keeps none: an image of an older version). Read from the record's text, no
    // parser involved.
    CZuError FindPreviousFolder(const std::string& strPath, CDirChangeItemIdentity& identity, bool& bFound) const;
    // The same for an item other than a folder (a file, a link): its record keeps an identity
    // only where the writer recorded files' identities.
    CZuError FindPreviousFile(const std::string& strPath, CDirChangeItemIdentity& identity, bool& bFound) const;

    // Compares this index's previous image (index 1) with its current image (index 2).
    virtual CZuError Compare(const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback, uint32_t uFlags);
    // Compares index 1's previous image with index 2's current image: a streaming merge in path
    // order, calling the callback for every path of either. Index 2's buffers are flushed first;
    // records written while it runs do not take part. Paths of index 1 only that lie at or below a
    // failed path of index 2 raise no event and are kept in index 2's image. An earlier folder whose
    // contents index 2 still records raises no event of its own. The flags are not used. Without
    // a previous image in index 1: Win32 1168.
    static CZuError Compare(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex1,
                            const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                            const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback, uint32_t uFlags);
    // The same, reading index 1's records with ptrParser1 and index 2's with ptrParser2 (an empty
    // one: the index's own parser), for a reader that needs another value of the same records.
    static CZuError Compare(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex1,
                            const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                            const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback, uint32_t uFlags,
                            const std::shared_ptr<CFlatFileIndexParser>& ptrParser1,
                            const std::shared_ptr<CFlatFileIndexParser>& ptrParser2);

    // The index, owned by a shared pointer and not closed yet, whose current image is the file at
    // the path (the latest bound to it); empty when there is none. The image file is written only
    // when the index closes, so a reader of an image still being written reaches its records here.
    static std::shared_ptr<CPathCacheFlatFileIndex> FindOpenIndex(const std::string& strCurrentPath);

    // Flushes every buffer and writes the current image into the backing file (written beside it
    // and renamed when complete). Afterwards no record is taken (Win32 6). A second call answers
    // the first one's result.
    CZuError Close();
    // Starts writing the image (to its temporary file) on a thread of its own from the records
    // held now, so that the writing overlaps the job's other closing steps; records and look-ups
    // go on meanwhile. Close then takes that image when no record was added since and its write
    // succeeded, and otherwise writes the image itself. Called again after records were added, it
    // drops the image it started and starts a new one. Without a thread, or on a closed index,
    // nothing is started. bLeaveToComparison: nothing is started either while a previous image is
    // loaded, as a comparison with it follows, which writes the image as it reads the runs (a
    // comparison that does not come leaves it to the next call or to Close).
    void PrepareClose(bool bLeaveToComparison = false);
    bool IsClosed() const;
    // Whether an image written ahead, of every record added so far, is there for Close to take
    // (for tests and diagnostics).
    bool HasImageWrittenAhead() const;

    // Number of runs the current image is spread over (for tests and diagnostics).
    size_t GetRunCount() const;
    // Runs are merged on a thread of their own while the scan goes on; a flush that finds this
    // many runs while a merge is going waits until that merge's rounds leave fewer (or it ends),
    // not for the rounds after.
    static constexpr size_t kMaxRunsWhileMerging = 128;

    static bool KindMatches(char cRecordKind, int nKind);

private:
    friend class CPathCacheFlatFileIndexBuffer;
    friend class CPathCacheImageComparison;

    CPathCacheFlatFileIndex(const CPathCacheFlatFileIndex&) = delete;
    CPathCacheFlatFileIndex& operator=(const CPathCacheFlatFileIndex&) = delete;

    // The buffers' side. The formatter whose text a record keeps (the installed one, else the run
    // formatter) changes its version whenever either is set: a buffer keeps the formatter and
    // asks again only when the version moved.
    uint64_t GetRecordFormatterVersion() const { return m_ullFormatterVersion.load(std::memory_order_acquire); }
    std::shared_ptr<CFlatFileIndexFormatter> GetRecordFormatter() const;
    static CZuError FormatInfo(const CFlatFileIndexFormatter* pFormatter, const FVBasePtr& ptrInfo, std::string& strText);
    uint64_t NextSequence() { return m_ullNextSeq.fetch_add(1) + 1; }
    void RegisterBuffer(CPathCacheFlatFileIndexBuffer* pBuffer);
    void UnregisterBuffer(CPathCacheFlatFileIndexBuffer* pBuffer);
    // Writes a buffer's records (run form, one after the other in records) at the offsets given
    // (sorted, each path once) as a run of the current image; the caller then lets runs merge
    // (MergeRunsWhenDue).
    CZuError AddRun(const std::string& records, const std::vector<size_t>& offsets);
    static void SortUnique(std::vector<CPathCacheRecord>& records);
    // The offsets of a buffer's records (run form, in records) into the path order, each path
    // once: of equal paths the latest write (the highest sequence number) stays.
    static void SortRunRecords(const std::string& records, std::vector<size_t>& offsets);
    // Adds a record with its item-information text as it stands.
    static CZuError AddRecordText(CPathCacheFlatFileIndexBuffer& buffer, const CPathCacheRecord& record);

    // Runs.
    std::string GetRunFolder() const;
    std::vector<CPathCacheSortedFilePtr> SnapshotRuns() const;
    // Lets go of the runs, on several threads: the last holder of a run frees its pages in the
    // page cache, tens of milliseconds for a large run.
    static void ReleaseRuns(std::vector<CPathCacheSortedFilePtr>& runs);
    // The same on a thread of its own, for Close once the image is written: the job's later
    // steps need not wait for the pages of a large image's runs to be freed. The index's
    // destruction waits for it; without a thread the runs are let go here.
    void ReleaseRunsInBackground(std::vector<CPathCacheSortedFilePtr>& runs);
    CZuError FlushBuffers();
    // Starts a merge of the runs on a thread of its own when one is due; answers the failure of
    // an earlier such merge, once.
    CZuError MergeRunsWhenDue();
    // kMergeWidth runs of the lowest level that has as many; false when no merge is due.
    bool ChooseDueRuns(std::vector<CPathCacheSortedFilePtr>& chosen, int& nLevel) const;
    // Merges while a merge is due (under m_mergeLock) or until stopped (Win32 995).
    CZuError MergeDueRuns();
    // Stops a merge going on (its runs stay as they were) and waits for its thread; no merge
    // starts afterwards.
    void StopBackgroundMerge();
    static CZuError WriteRun(const std::string& strFolder, const std::vector<CPathCacheRecord>& records,
                             CPathCacheSortedFilePtr& ptrRun);
    // strImage: the file the run is a part of (see CPathCacheSortedFile::CWriter::Open).
    static CZuError WriteRun(const std::string& strFolder, const std::string& records,
                             const std::vector<size_t>& offsets, CPathCacheSortedFilePtr& ptrRun,
                             const std::string& strImage);
    // pStop: a flag that stops the merge (Win32 995) when it is set.
    static CZuError MergeRuns(const std::string& strFolder, const std::vector<CPathCacheSortedFilePtr>& runs,
                              CPathCacheSortedFilePtr& ptrRun, const std::atomic<bool>* pStop = nullptr);
    static CZuError SortImage(const CPathCacheSortedFilePtr& ptrImage, const std::string& strFolder,
                              CPathCacheSortedFilePtr& ptrSorted);
    // Loads an earlier image; with pJobs (first and last job id) only one those jobs wrote; with
    // pSubclient (not empty) only one that names no other subclient, or (bSubclientRequired)
    // only one that names that subclient.
    CZuError LoadPreviousImage(const std::string& strPath, const int64_t* pJobs, const std::string* pSubclient,
                               bool bSubclientRequired);
    CZuError WriteBackingFile(const std::vector<CPathCacheSortedFilePtr>& runs);
    // Writes the image of the runs into the writer's temporary file (not committed).
    CZuError WriteImage(const std::vector<CPathCacheSortedFilePtr>& runs, CAtomicFileWriter& writer,
                        uint64_t& ullRecords) const;
    // The image PrepareClose wrote, committed when still true: success and bUsed when it was;
    // then the runs are let go of (in the background) before the commit waits for the disk.
    CZuError CommitPrepared(bool& bUsed, std::vector<CPathCacheSortedFilePtr>& runs);
    // Drops the image written ahead (under m_closeLock).
    void DropPrepared();
    // How the image is written: with item information or not, and the job id and the owner
    // (CPathCacheSortedFile::ImageOwner) of its closing line.
    void GetImageForm(bool& bWithInfo, int64_t& llJobId, std::string& strOwner) const;
    // A comparison's side: an opened writer of the image of the records numbered up to ullLastSeq
    // when no image of them is written ahead yet (empty otherwise, and on a closed index)...
    std::unique_ptr<CAtomicFileWriter> OpenImageAhead(uint64_t ullLastSeq);
    // ...and the image it wrote there (whole, with ullRecords record lines), taken as the image
    // written ahead when it is still true and no other one is.
    void TakeImageAhead(std::unique_ptr<CAtomicFileWriter> ptrWriter, uint64_t ullLastSeq, uint64_t ullRecords);
    uint64_t GetLastSequence() const { return m_ullNextSeq.load(); }

    // The registry of open indexes (FindOpenIndex).
    void RegisterOpen(const std::string& strPath);
    void UnregisterOpen();

    // Look-ups.
    CZuError LookupCurrent(const std::string& strPath, CPathCacheRecord& record, bool& bFound) const;
    CZuError LookupPrevious(const std::string& strPath, CPathCacheRecord& record, bool& bFound) const;
    // FindPreviousFolder (bFolder) and FindPreviousFile.
    CZuError FindPreviousIdentity(const std::string& strPath, bool bFolder, CDirChangeItemIdentity& identity,
                                  bool& bFound) const;
    // The look-ups of the previous image; null when none is loaded.
    const CPathCacheImageLookup* GetPreviousLookup() const { return m_pPreviousLookup.load(std::memory_order_acquire); }
    static CZuError ParseInfo(const std::shared_ptr<CFlatFileIndexParser>& ptrParser, const std::string& strInfo,
                              FVBasePtr& ptrInfo);
    std::shared_ptr<CFlatFileIndexParser> GetCurrentParser() const;
    std::shared_ptr<CFlatFileIndexParser> GetPreviousParser() const;
    CPathCacheSortedFilePtr GetPreviousImage() const;

    // Plug-ins, paths and the previous image.
    mutable std::shared_mutex m_settingsLock;
    std::shared_ptr<CFlatFileIndexFormatter> m_ptrFormatter;
    std::shared_ptr<CFlatFileIndexFormatter> m_ptrRunFormatter;
    std::atomic<uint64_t> m_ullFormatterVersion;
    std::shared_ptr<CFlatFileIndexParser> m_ptrCurrentParser;
    std::shared_ptr<CFlatFileIndexParser> m_ptrPreviousParser;
    std::shared_ptr<CFlatFileIndexItemInfoFactory> m_ptrAncestorFactory;
    bool m_bAvoidLoadingEmptyItemInfo;
    bool m_bIncludeFiles;
    std::string m_strCurrentPath;
    std::string m_strPreviousPath;
    CPathCacheSortedFilePtr m_ptrPrevious;
    // The look-ups of every previous image loaded, the latest last: scan threads search the
    // latest through m_pPreviousLookup without a lock, so one replaced is kept until the end.
    std::vector<std::shared_ptr<CPathCacheImageLookup>> m_previousLookups;
    std::atomic<const CPathCacheImageLookup*> m_pPreviousLookup{nullptr};
    int64_t m_llImageJobId = 0;
    std::string m_strImageSubclient;
    bool m_bImageOneOff = false;
    int64_t m_llPreviousJobId = 0;
    std::string m_strPreviousSubclient;

    // The current image's runs.
    mutable std::mutex m_runsLock;
    std::vector<CPathCacheSortedFilePtr> m_runs;
    bool m_bClosed;
    std::mutex m_mergeLock;
    // The background merge: whether one is going, its thread, the failure of the last one not
    // yet answered (all three under m_mergeStartLock), and the flag that stops it.
    std::mutex m_mergeStartLock;
    std::condition_variable m_mergeDone;
    bool m_bMergeRunning = false;
    std::unique_ptr<CScanThreads::CBackground> m_ptrMergeThread;
    CZuError m_mergeError;
    std::atomic<bool> m_bStopMerge{false};
    mutable std::mutex m_closeLock;
    bool m_bCloseDone;
    CZuError m_closeResult;

    mutable std::mutex m_buffersLock;
    std::vector<CPathCacheFlatFileIndexBuffer*> m_buffers;
    std::atomic<uint64_t> m_ullNextSeq;

    mutable std::mutex m_failedLock;
    std::set<std::string> m_failedPaths;
    bool m_bKeepOutsideRoots = false;
    std::set<std::string> m_walkedRoots;

    // The image written ahead by PrepareClose (guarded by m_closeLock).
    struct SPrepared;
    std::unique_ptr<SPrepared> m_ptrPrepared;
    // The runs Close let go of, being freed (guarded by m_closeLock).
    std::unique_ptr<CScanThreads::CBackground> m_ptrRelease;
};

typedef std::shared_ptr<CPathCacheFlatFileIndex> CPathCacheFlatFileIndexPtr;
