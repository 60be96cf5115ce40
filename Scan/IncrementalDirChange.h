#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CThreadSlots.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/FVBase.h"
#include "Scan/IDirChange.h"

class ContentMapperAPI;
class CFlatFileIndexFormatter;
class CFlatFileIndexParser;
class CPathCacheFlatFileIndex;
class CPathCacheFlatFileIndexBuffer;
class CPathCacheFlatFileIndexCompareCallback;

// The dir-change writer of one output group, and (static operations) the owner of the job's
// process-wide dir-change index: the image of the scanned tree that the next incremental job
// compares against ("DCTmp.qdf" of the results folder, see CPathCacheFlatFileIndex).
//
// Every item that reaches Process is recorded through the writer's buffers with the item
// information of the job's record form (CDirChangeItemInfoImpl, or CDirChangeItemInfoV2Impl
// with the item's change time; in a true-up job CTrueUpDirChangeItemDataImpl, which adds the
// item's times, size, offline mark and data version): selected flag, collect-file number, backup
// frequency (item bag "DirChangeItemBackupFrequency") and, for files while ACL-only backup is on,
// the ACL-only mark (item bag "DirChangeItemACLOnly"). Writers of several volumes write into the
// one index from many scan threads at once.
//
// Life of the index: the job's Prepare creates it afresh with Init over "DCTmp.qdf" (a second job
// in the same process starts with nothing of the first) and names the previous image with
// SetPreviousBackingFile; the scan records; Cleanup flushes and closes every writer (CloseFile),
// compares (Compare, CompareForDeletedItems) and closes the index (Close), which writes the image.
class IncrementalDirChange : public CItemConsumer
{
public:

    // A writer of collect file 0 in the first record form.
    IncrementalDirChange();
    IncrementalDirChange(int64_t llJobId, int32_t nCollectFileIndex, bool bTrueUp, bool bSecondVersion = false);
    ~IncrementalDirChange() override;

    // Records the item (a write failure raises pending cause 0x11000028 and the item goes no
    // further), then hands it to the base consumer.
    CZuError Process(const CItemPtr& ptrItem) override;
    // Records a path the scan did not see (a full-only item of an earlier image).
    CZuError AddItem(const std::string& strPath, const FVBasePtr& ptrInfo, bool bIsFile);
    virtual CZuError FlushBuffer();
    // Writes what the writer still holds into the index and releases the buffer; the flush's
    // error is returned. Without a buffer (already closed): success.
    virtual CZuError CloseFile();
    int32_t GetCollectFileIndex() const { return m_nCollectFileIndex; }
    // Files' records keep their identity too (device and inode, as folders' do) and their size
    // beside it, for a job that selects without the change time: the next job then tells a file
    // put at a recorded path by a rename (which keeps the file's older times) from the one
    // recorded there, and a file rewritten in place to another size with its older times put
    // back (cp -p over it, a symbolic link made again on its inode) from what it was. Set before
    // the scan; off by default (a file so replaced or rewritten gets a new change time).
    void SetRecordsFileIdentity(bool bRecords) { m_bFileIdentity = bRecords; }

    // The job's process-wide dir-change index, as far as the file-system job asks it. A test puts
    // its own in place; without one the job's real index answers.
    class IIndex
    {
    public:
        virtual ~IIndex() {}
        // Success when the item's path is in the current image (as a folder entry for a folder),
        // Win32 1168 when it is not.
        virtual CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem) = 0;
        // Opens the job's index over a new image file (created or truncated).
        virtual CZuError Init(int64_t llJobId, const std::string& strPath, std::shared_ptr<ContentMapperAPI> ptrMapper,
                              bool bTrueUp, bool bItemInfo, bool bSecondVersion) = 0;
        virtual void SetMaxPathLength(uint32_t uBytes) = 0;
        // Attaches the image of an earlier job as the reference.
        virtual CZuError SetPreviousBackingFile(const std::string& strPath) = 0;
        virtual void SetIncludeFiles(bool bInclude) = 0;
        // Closes the job's index (end of the scan's use of it).
        virtual void Close() = 0;
        // Whether the current image holds the item (as a folder entry for a folder) and its record
        // says it went into a collect file: bInDirChange false when there is no record; the
        // record's collect-file id and ACL-only flag (when pnACLOnly is given); success only when
        // the record is marked as added to a collect file, Win32 1168 otherwise.
        virtual CZuError CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId,
                                               int* pnACLOnly) = 0;
        // An item the scan could not read (RecordFailedItem); an index without earlier entries
        // to keep ignores it.
        virtual void RecordFailedItem(const CItemPtr& ptrItem) { (void)ptrItem; }
        // The roots the scan walked, when it left unwalked what its walks would have reached
        // (KeepRecordsOutside).
        virtual void KeepRecordsOutside(const std::vector<std::string>& roots) { (void)roots; }
    };
    static void SetIndex(std::shared_ptr<IIndex> ptrIndex);
    static std::shared_ptr<IIndex> GetIndex();

    // Creates the process-wide index afresh over the file: the file is created or emptied (an
    // unopenable file raises pending cause 0x0600001E and fails with "Failed to open '%s' for
    // writing"), then bound; the record form's formatter (when bItemInfo, or in the second form)
    // and parsers are installed; with bTrueUp the true-up formatter (the second form's, when
    // bSecondVersion, replaces it) and the true-up ancestor factory. The parsers stay those of
    // the first or second form: they read selected and collect-file id from true-up records too.
    // The ACL-only switch survives only when set since the last Init.
    static CZuError Init(int64_t llJobId, const std::string& strPath, std::shared_ptr<ContentMapperAPI> ptrMapper,
                         bool bTrueUp, bool bItemInfo, bool bSecondVersion);
    // Loads an earlier image as the reference (see CPathCacheFlatFileIndex::SetPreviousBackingFile:
    // every line, record field and the closing line are checked first); when the file has its
    // writers set (SetEarlierImageWriters), only an image one of them wrote is taken.
    static CZuError SetPreviousBackingFile(const std::string& strPath);
    // The refusal `error` of the earlier image this job takes from strWhich ("job 7001", ...) for
    // its damage.
    static CZuError EarlierImageDamaged(CZuError error, const std::string& strWhich);
    // The jobs that may have written the earlier image at the path, from llFirstJobId to
    // llLastJobId (none when llFirstJobId > llLastJobId), and how the cause names them ("the last
    // incremental job 12"). Prepare sets them, from the job manager's last full and incremental
    // job ids, for both earlier images of the subclient after Init (which forgets them): every
    // load of such a file by the job (SetPreviousBackingFile, CompareForDeletedItems) then takes
    // it only when one of those jobs wrote it.
    static void SetEarlierImageWriters(const std::string& strPath, int64_t llFirstJobId, int64_t llLastJobId,
                                       const std::string& strWhich);
    // The earlier image at the path may have been written by any job of this job's subclient
    // (SetImageSubclient): a full job's, which names no earlier job. Every load of the file by the
    // job then takes it only when whole and when its closing line names that subclient; strWhich
    // is how the cause names the image's writer ("any job of subclient 2:17").
    static void SetEarlierImageOfSubclient(const std::string& strPath, const std::string& strWhich);
    // The subclient ("<realmset>:<application number>") whose job this is, after Init (which
    // forgets it): the image this job writes names it in its closing line, and an earlier image
    // that names another subclient is never taken. bOneOff: the job is a one-off run (on-demand or
    // ad-hoc), and its image carries the one-off mark, which keeps every job from taking it as
    // its earlier state (CPathCacheSortedFile::kOneOffMark). A malformed name: Win32 87.
    static CZuError SetImageSubclient(const std::string& strSubclient, bool bOneOff = false);
    // The writers set for the path; false when none are.
    static bool GetEarlierImageWriters(const std::string& strPath, int64_t& llFirstJobId, int64_t& llLastJobId,
                                       std::string& strWhich);
    // The previous image the index loaded; empty when none is.
    static std::string GetPreviousBackingFile();
    // Writes the image and releases the index. A failed write raises pending cause 0x11000028
    // with the file's name and is returned: the image is then not in place.
    static CZuError Close();
    // Lets the index write its image ahead, while the job's other closing steps run (see
    // CPathCacheFlatFileIndex::PrepareClose); Close still decides. Nothing for a test's index.
    // bLeaveToComparison: not while a previous image is loaded, whose comparison writes it.
    static void PrepareClose(bool bLeaveToComparison = false);
    static void SetItemInfoFormatter(const std::shared_ptr<CFlatFileIndexFormatter>& ptrFormatter);
    static void SetCurrentBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser);
    static void SetPreviousBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser);
    // Stored in the index; files are recorded whatever it says. Switching it on also ends the
    // folders-only mode below.
    static void SetIncludeFiles(bool bInclude);
    static bool IsIncludeFiles();
    // Folders-only mode of one-off runs (ad-hoc, on-demand): the image records folders, and files
    // only when their item bag asks for it ("DC:ItemIncludeFiles"). Every Init ends the mode.
    static void SetFoldersOnly(bool bFoldersOnly);
    static bool IsFoldersOnly();
    static void SetUseUncMoniker(bool bUse);
    static void SetMaxPathLength(int64_t llBytes);
    static int64_t GetMaxPathLength();
    static void SetACLOnlyBackupEnabled(bool bEnabled);
    static bool IsACLOnlyBackupEnabled();
    // The index as the evaluators' previous dir change; empty before Init and after Close.
    static IDirChangePtr GetDirChangeInterface();
    static std::shared_ptr<CPathCacheFlatFileIndex> GetDirChangeIndex();

    // Success when the current image holds the item, else Win32 1168; a look-up that cannot read
    // the image answers its own error.
    static CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem);
    // Success only when the item's record says it went into a collect file; found tells whether
    // the record exists, and the collect-file number and ACL-only mark are filled from it.
    static CZuError CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bFound, int& nCollectFileId, int* pACLOnly);
    // Compares the index's previous image (index 1) with the current one (index 2).
    static CZuError Compare(const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback, uint32_t uFlags);
    // Compares the given earlier image with the current one, through an index of its own.
    static CZuError CompareForDeletedItems(const std::string& strPreviousFile,
                                           const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback);
    // A failure item of the scan (a folder that could not be read, an entry whose status could
    // not be read): the comparisons report nothing at or below its path as deleted and keep the
    // earlier records there in the new image.
    static void RecordFailedItem(const CItemPtr& ptrItem);
    // The passes through links and mounts ran out with paths left unwalked: what lies behind them
    // is unknown, and may be what an earlier job reached through them. The comparisons report
    // nothing outside the roots the scan walked (its content, and the link targets, mounts and
    // long paths its passes took) as deleted and keep the earlier records there, with the unseen
    // mark, as a failed item's.
    static void KeepRecordsOutside(const std::vector<std::string>& roots);

private:
    // One thread's buffer; empty until the thread's first record and after CloseFile.
    struct SThreadBuffer
    {
        std::mutex lock; // the buffer pointer and its use by Process
        std::shared_ptr<CPathCacheFlatFileIndexBuffer> ptrBuffer;
    };

    // Adds a record through the calling thread's buffer (made on first use).
    CZuError Add(const std::string& strPath, const FVBasePtr& ptrInfo, bool bIsFile, std::string& strBackingFile);
    CZuError MakeItemInfo(const CItemPtr& ptrItem, FVBasePtr& ptrInfo) const;
    // Flushes the buffers side by side; the first error.
    static CZuError FlushSideBySide(const std::vector<std::shared_ptr<CPathCacheFlatFileIndexBuffer>>& buffers);

    mutable std::mutex m_bufferLock; // m_bClosed
    std::shared_ptr<CPathCacheFlatFileIndex> m_ptrIndex; // the index of construction; null: records nothing
    bool m_bClosed;
    CThreadSlots<SThreadBuffer> m_buffers;
    int64_t m_llJobId;
    int32_t m_nCollectFileIndex;
    bool m_bTrueUp;
    bool m_bSecondVersion;
    bool m_bFileIdentity = false;
};

typedef std::shared_ptr<IncrementalDirChange> IncrementalDirChangePtr;
