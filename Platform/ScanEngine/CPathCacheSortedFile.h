#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Base/CThreadSlots.h"
#include "Base/CZuError.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CPathCacheImageChecksum.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CPathCacheSparseIndex.h"

class CFlatFileIndexParser;

// A file of dir-change records in the index's path order, each path once: a sorted run of the
// index (anonymous file beside the image, records with sequence numbers, paths front-coded: see
// below) or an image (the previous job's file, lines). Kept open for the object's life; lines are read with pread, so any number of
// threads search and read it at once.
//
// Memory: a sparse index (the path and offset of every kSparseInterval-th record, front-coded:
// CPathCacheSparseIndex), never the records themselves. The index keeps at most
// CPathCacheSparseIndex::kDefaultMaxEntries entries (a run at most kRunMaxSparseEntries, as a
// scan holds many runs at once): a larger file keeps every second, fourth ... of them.
//
// A run's records (the job's own temporary file, read by this process only) take the run form of
// CPathCacheRecord with the path front-coded: a 32-bit size of the rest, the 64-bit sequence
// number, the kind, the 32-bit count of the path's first bytes it shares with the record before
// it, the 32-bit size of the rest of the path, that rest and the info's text. Sorted neighbours
// share most of their paths, so a run of long paths is many times smaller than the paths. A
// reader rebuilds each path from the one before; one that starts at a sparse entry's record
// starts from the entry's path (that record's own path shares its first bytes with it too), so
// every block of the sparse index reads on its own. A search reads the lines between two sparse entries; each thread keeps
// the last block it read, so searches near each other read the file once.
class CPathCacheSortedFile
{
public:
    static constexpr size_t kSparseInterval = 32;
    // The most sparse entries of a run: a scan of ten million files holds some forty merged runs.
    static constexpr size_t kRunMaxSparseEntries = 4096;
    // The last line of every image: "#end <records> <job id> <checksum> <owner>", with the
    // number of record lines, the id of the job that wrote the image (decimal; 0 for an image no
    // job wrote, which belongs to no job's chain), the checksum of the record lines
    // (CPathCacheImageChecksum, sixteen hexadecimal digits) and its owner (ImageOwner): the
    // subclient the image was written for ("<realmset>:<application number>"), followed by
    // kOneOffMark for the image of a one-off run; then a line feed. Images written before the
    // subclient was recorded, and images no subclient's job wrote, end after the checksum.
    static constexpr const char* kClosingLinePrefix = "#end ";
    // The mark after the subclient of a one-off run's image (an on-demand or ad-hoc job): it
    // records the folders of the items the run was given, not the content, so it is no earlier
    // state of any job (OpenImage reads it, IsOneOff tells it; the index never loads it).
    static constexpr const char* kOneOffMark = "one-off";
    // The owner field of a closing line: the subclient, and the one-off mark after it when
    // bOneOff (empty for an empty subclient).
    static std::string ImageOwner(const std::string& strSubclient, bool bOneOff);
    // What a one-off run's image is, said after its path: "was written by job <id>, a one-off job
    // ...".
    static std::string OneOffWriterText(int64_t llJobId);
    // strOwner empty: the closing line without a subclient.
    static std::string ClosingLine(uint64_t ullRecords, int64_t llJobId, const CPathCacheImageChecksum& checksum,
                                   const std::string& strOwner = std::string());
    // Whether the text is a subclient as closing lines record it: "<realmset>:<application
    // number>", each a decimal number of at most ten digits.
    static bool IsSubclientName(std::string_view text);
    // The job and the subclient (empty when it names none) the closing line of the image names,
    // and (pbOneOff) whether it carries the one-off mark, read through the safe-open path without
    // reading the records: who wrote the image, before the image is checked whole by OpenImage.
    // An image without a closing line: Win32 13.
    static CZuError ReadImageWriter(const std::string& strPath, int64_t& llJobId, std::string& strSubclient,
                                    bool* pbOneOff = nullptr);
    // Appends the record's image line and its line feed, and adds the line to the checksum; its
    // item information is left out unless bWithInfo.
    static void AppendImageLine(const CPathCacheRecord& record, bool bWithInfo, std::string& out,
                                CPathCacheImageChecksum& checksum);
    // The front-coded run form (see above): the size of a body without path and info, and the
    // decoding of a body after the path before it (strPath holds that path and gets the
    // record's). False when the body is malformed or shares more than strPath holds.
    static constexpr size_t kCodedMinBody = 8 + 1 + 4 + 4;
    static bool DecodeRunBody(std::string_view body, std::string& strPath, uint64_t& seq, char& kind,
                              std::string_view& info);

    ~CPathCacheSortedFile();

    // Opens an image (lines "<kind>|<encoded path><info>", then the closing line) through the
    // safe-open path and checks every line before any of it is used: a malformed line (also a
    // path that is not canonical or not encoded as written, see CPathCacheRecord), a record whose
    // item information pInfoChecker refuses (CFlatFileIndexParser::CheckInfo), a missing closing
    // line, or one whose record count or checksum does not match the lines (an image cut short or
    // changed after it was written) is Win32 13 naming the file (and the line). bInOrder is false
    // when the lines are well formed but out of order or a path repeats (the caller sorts them).
    // An image of 8 MiB or more is checked in nStretches stretches at once (0: one per core, at
    // most 8).
    static CZuError OpenImage(const std::string& strPath, std::shared_ptr<CPathCacheSortedFile>& ptrFile, bool& bInOrder,
                              int nStretches = 0, const CFlatFileIndexParser* pInfoChecker = nullptr);

    // The record of the path; bFound false when the file does not hold it. pbRead, when given,
    // is set when the search had to read a block (none of the thread's blocks held the path's).
    CZuError Find(std::string_view path, CPathCacheRecord& record, bool& bFound, bool* pbRead = nullptr) const;

    // A stretch of the file's bytes: [begin, end).
    struct SByteRange
    {
        uint64_t begin;
        uint64_t end;
    };
    // The stretches of an image that hold every line of an entry directly inside the folder (and
    // lines around them), in order, and the number of blocks they span. Blocks that hold only the
    // contents of one of its sub-folders are left out. Empty for a file without a sparse index.
    void FindFolderBlocks(std::string_view folder, std::vector<SByteRange>& ranges, size_t& nBlocks) const;
    // Never the same for two files of one process.
    uint64_t GetUid() const { return m_ullUid; }

    uint64_t GetRecordCount() const { return m_ullRecords; }
    // The id of the job that wrote an image, from its closing line (0 for a run).
    int64_t GetJobId() const { return m_llJobId; }
    // The subclient the image was written for, from its closing line (empty when it names none).
    const std::string& GetSubclient() const { return m_strSubclient; }
    // Whether the closing line carries the one-off mark (kOneOffMark).
    bool IsOneOff() const { return m_bOneOff; }
    uint64_t GetSize() const { return m_ullSize; }
    // The sparse index: about one in kSparseInterval (times its stride) of the file's paths, in
    // order, with the offsets of their records.
    const CPathCacheSparseIndex& GetSparseIndex() const { return m_sparse; }
    bool HasSequenceNumbers() const { return m_bWithSeq; }
    const std::string& GetName() const { return m_strName; }
    // Merge level of a run (0 for a flushed buffer).
    int GetLevel() const { return m_nLevel; }
    void SetLevel(int nLevel) { m_nLevel = nLevel; }

    // Reads the records one after the other.
    class CCursor
    {
    public:
        static constexpr size_t kReadBytes = size_t(64) << 10;
        // nReadBytes: bytes read at a time (a cursor that reads a short range reads less).
        explicit CCursor(std::shared_ptr<const CPathCacheSortedFile> ptrFile, size_t nReadBytes = kReadBytes);
        // The next record; bEnd true (record untouched) after the last one.
        CZuError Next(CPathCacheRecord& record, bool& bEnd);
        // An image's next record line as it stands (GetLineText), read but not checked; marker
        // lines are passed over. bEnd true after the last one.
        CZuError NextLineText(bool& bEnd);
        // Reads only the lines from begin (the start of a line) up to end.
        void Limit(uint64_t begin, uint64_t end);
        // Goes back or ahead to a place at or before the first record of the path or of the
        // first path after it (at most one gap of the sparse index before it). Line numbers go on
        // from there as if it were the beginning.
        void SeekTo(std::string_view path);
        // Offset of the line that the last Next read.
        uint64_t GetLineOffset() const { return m_ullLineOffset; }
        uint64_t GetLineNumber() const { return m_ullLine; }
        // The text of the line (or the run record's body, its path front-coded) that the last
        // Next read; valid until the next call.
        std::string_view GetLineText() const { return m_line; }

    private:
        // The next line (without its line feed) into m_line; false at the end.
        CZuError NextLine(bool& bHave);
        // The next run record's body into m_line; false at the end.
        CZuError NextRunRecord(bool& bHave);
        // Keeps the unread rest of the buffer and reads the next chunk behind it.
        CZuError ReadMore();
        // Where reading ends: the file's end or the limit.
        uint64_t End() const;

        std::shared_ptr<const CPathCacheSortedFile> m_ptrFile;
        size_t m_nReadBytes;
        uint64_t m_ullEnd = UINT64_MAX;
        std::string m_buffer;
        size_t m_pos;
        uint64_t m_ullBufferOffset;
        uint64_t m_ullLineOffset;
        uint64_t m_ullLine;
        std::string_view m_line;
        // A run's path read last, from which the next record's path is rebuilt.
        std::string m_strPath;
    };

    // Writes records, given in order and each path once, into a new anonymous file in a folder.
    class CWriter
    {
    public:
        CWriter();
        ~CWriter();
        // strImage: the file the run is a part of, which its failures name (by default they name
        // "a dir-change run in <folder>").
        CZuError Open(const std::string& strFolder, bool bWithSeq, const std::string& strImage = std::string());
        CZuError Add(const CPathCacheRecord& record);
        // Adds a record already in the run form (size field included) of a file with sequence
        // numbers; path is the record's path.
        CZuError AddRunRecord(std::string_view path, std::string_view runRecord);
        // Writes what is buffered and hands the file over (the writer is then empty).
        CZuError Finish(std::shared_ptr<CPathCacheSortedFile>& ptrFile);

    private:
        CZuError WriteBuffer();
        // Counts the record just appended and writes the buffer when it is full.
        CZuError Added();

        // Appends a run record, its path front-coded after the one added before.
        void AppendCoded(uint64_t seq, char kind, std::string_view path, std::string_view info);

        std::shared_ptr<CPathCacheSortedFile> m_ptrFile;
        std::string m_buffer;
        uint64_t m_ullOffset;
        std::string m_strLast;  // the path added last (a run's)
    };

private:
    // Images from this size are checked in stretches on several threads.
    static constexpr uint64_t kParallelOpenFrom = uint64_t(8) << 20;
    struct SLineScan;
    // Reads and checks the lines from begin (a line's start) up to end.
    static void ScanLines(const std::shared_ptr<CPathCacheSortedFile>& ptrFile, uint64_t begin, uint64_t end,
                          const CFlatFileIndexParser* pInfoChecker, SLineScan& scan);
    // The start of the first line at or after offset (the file's size when none starts there).
    CZuError LineStartFrom(uint64_t offset, uint64_t& start) const;
    // What an image's closing line states; Win32 13 when the image does not end with one.
    struct SClosingLine
    {
        uint64_t ullRecords = 0;
        int64_t llJobId = 0;
        CPathCacheImageChecksum checksum;
        std::string strSubclient;
        bool bOneOff = false;
    };
    CZuError ReadClosingLine(SClosingLine& closing) const;
    // Checks the record lines read against the closing line; takes its job id.
    CZuError CheckClosingLine(const SClosingLine& closing, uint64_t ullRecords, const CPathCacheImageChecksum& checksum);
    // Find's search in a block of run records; strFirst is the path of its first record (the
    // sparse entry's).
    CZuError FindInRunBlock(std::string_view text, const std::string& strFirst, std::string_view path,
                            CPathCacheRecord& record, bool& bFound) const;
    CPathCacheSortedFile();
    CPathCacheSortedFile(const CPathCacheSortedFile&) = delete;
    CPathCacheSortedFile& operator=(const CPathCacheSortedFile&) = delete;

    // Appends up to size bytes from the offset to out (fewer at the end of the file).
    CZuError ReadAt(uint64_t offset, size_t size, std::string& out) const;
    // The same through a descriptor of the calling thread's own where it has one: threads that
    // read one open file at once meet on the kernel's count of its users at every read.
    CZuError ReadAtOwnDescriptor(uint64_t offset, size_t size, std::string& out) const;
    static CZuError ReadFrom(int fd, const std::string& strName, uint64_t offset, size_t size, std::string& out);
    struct SThreadDescriptor
    {
        bool bTried = false;
        auto_handle fd;
    };
    // Descriptors of their own given to threads at most; the others share m_fd.
    static constexpr int kMaxThreadDescriptors = 64;
    // Keeps the path and offset of every kSparseInterval-th record (by its index) in sparse.
    static void AddSparseEntry(CPathCacheSparseIndex& sparse, std::string_view path, uint64_t offset,
                               uint64_t recordIndex);

    auto_handle m_fd;
    // An image's file, which a thread opens again by its name for a descriptor of its own
    // (taken only when it is still the same file).
    bool m_bReopenable = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    mutable std::atomic<int> m_nThreadDescriptors{0};
    mutable CThreadSlots<SThreadDescriptor> m_threadDescriptors;
    std::string m_strName;
    uint64_t m_ullSize;
    uint64_t m_ullRecords;
    int64_t m_llJobId;
    std::string m_strSubclient;
    bool m_bOneOff = false;
    uint64_t m_ullUid;
    bool m_bWithSeq;
    // An image whose every line was checked when it was loaded (OpenImage): its lines are read
    // without checking their paths again.
    bool m_bChecked = false;
    int m_nLevel;
    CPathCacheSparseIndex m_sparse;
};

typedef std::shared_ptr<CPathCacheSortedFile> CPathCacheSortedFilePtr;
