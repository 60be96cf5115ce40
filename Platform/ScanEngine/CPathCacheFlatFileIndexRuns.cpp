// CPathCacheFlatFileIndex: the sorted runs of the current image, their merges and the backing
// file written at Close.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheMergePipe.h"
#include "Platform/ScanEngine/CPathCacheParallelImageWriter.h"
#include "Platform/ScanEngine/CPathCacheRunMerger.h"
#include "Platform/ScanEngine/CScanThreads.h"

namespace
{
// Runs of one level are merged into one run of the next level once this many are there, so a
// look-up reads few runs and every record is rewritten about log8(records / buffer) times.
const size_t kMergeWidth = 32;
const size_t kWriteChunk = size_t(256) << 10;
// What a background merge reads of each run at a time: small, as the merge holds one such buffer
// per run while the scan goes on.
const size_t kMergeReadBytes = size_t(32) << 10;
// Records of an image out of order that are sorted in memory at a time.
const size_t kSortChunkRecords = 65536;
// Threads that write a large image, or let go of runs: the cores, at most 16.
int ImageThreads()
{
    return CScanThreads::CoreThreads(16);
}
} // namespace

void CPathCacheFlatFileIndex::RegisterBuffer(CPathCacheFlatFileIndexBuffer* pBuffer)
{
    std::lock_guard<std::mutex> guard(m_buffersLock);
    m_buffers.push_back(pBuffer);
}

void CPathCacheFlatFileIndex::UnregisterBuffer(CPathCacheFlatFileIndexBuffer* pBuffer)
{
    std::lock_guard<std::mutex> guard(m_buffersLock);
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), pBuffer), m_buffers.end());
}

std::vector<CPathCacheSortedFilePtr> CPathCacheFlatFileIndex::SnapshotRuns() const
{
    std::lock_guard<std::mutex> guard(m_runsLock);
    return m_runs;
}

void CPathCacheFlatFileIndex::ReleaseRuns(std::vector<CPathCacheSortedFilePtr>& runs)
{
    if (runs.size() > 1)
    {
        const int nThreads = int(std::min<size_t>(runs.size(), size_t(ImageThreads())));
        std::atomic<size_t> nNext(0);
        // A failure to start threads only leaves more to the threads there are.
        CZuError released = CScanThreads::Run(nThreads, [&]() {
            for (size_t i; (i = nNext.fetch_add(1)) < runs.size();)
                runs[i].reset();
        }, [](const CZuError&) {});
        FXErrorUtil::Ignore(released, FXLOC, "the clear below lets go of the runs a failed thread did not");
    }
    runs.clear();
}

void CPathCacheFlatFileIndex::ReleaseRunsInBackground(std::vector<CPathCacheSortedFilePtr>& runs)
{
    if (runs.empty())
        return;
    // A run's last descriptor frees its pages in the page cache as it closes: tens of
    // milliseconds for the runs of a large image, which nothing after the image needs.
    std::shared_ptr<std::vector<CPathCacheSortedFilePtr>> ptrRuns = std::make_shared<std::vector<CPathCacheSortedFilePtr>>();
    ptrRuns->swap(runs);
    std::unique_ptr<CScanThreads::CBackground> ptrThread(
        new CScanThreads::CBackground([ptrRuns]() { ReleaseRuns(*ptrRuns); }));
    if (!ptrThread->IsStarted())
    {
        ptrThread.reset();
        ReleaseRuns(*ptrRuns);
        return;
    }
    if (m_ptrRelease)
        FXErrorUtil::Ignore(m_ptrRelease->Join(), FXLOC, "letting go of runs fails in no way the image depends on");
    m_ptrRelease = std::move(ptrThread);
}

size_t CPathCacheFlatFileIndex::GetRunCount() const
{
    std::lock_guard<std::mutex> guard(m_runsLock);
    return m_runs.size();
}

bool CPathCacheFlatFileIndex::IsClosed() const
{
    std::lock_guard<std::mutex> guard(m_runsLock);
    return m_bClosed;
}

namespace
{
// A record's sort key: eight bytes of its path at the depth being sorted, as a number whose
// order is the index's path order of those bytes.
struct SSortKey
{
    uint64_t word;
    const char* path;
    size_t size;
    uint64_t seq;
    size_t index;
};

// Eight bytes of the path as their ranks in the path order (CPathCacheRecord::ByteRank; 0 past
// the path's end), the first one highest.
uint64_t WordAt(const SSortKey& key, size_t depth)
{
    uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i)
    {
        const size_t pos = depth + i;
        word = (word << 8) | (pos < key.size ? CPathCacheRecord::ByteRank(static_cast<unsigned char>(key.path[pos])) : 0u);
    }
    return word;
}

// Sorts keys that agree in their first depth bytes: by the next eight, then each group of equal
// words by the eight after, until the paths end (equal paths: by sequence number).
void SortByWords(SSortKey* first, SSortKey* last, size_t depth)
{
    while (last - first > 1)
    {
        for (SSortKey* key = first; key != last; ++key)
            key->word = WordAt(*key, depth);
        std::sort(first, last, [](const SSortKey& a, const SSortKey& b) { return a.word < b.word; });
        // Groups of equal words: every group but the last is sorted further here, the last one by
        // the loop (keeps the recursion shallow for one long shared beginning).
        SSortKey* group = first;
        while (group != last)
        {
            SSortKey* end = group + 1;
            bool bLonger = group->size > depth + 8;
            while (end != last && end->word == group->word)
            {
                bLonger = bLonger || end->size > depth + 8;
                ++end;
            }
            if (end - group > 1)
            {
                if (!bLonger)
                    std::sort(group, end, [](const SSortKey& a, const SSortKey& b) { return a.seq < b.seq; });
                else if (end != last || group != first)
                    SortByWords(group, end, depth + 8);
                else
                    break; // one group holds them all: go on with the next eight bytes
            }
            group = end;
        }
        if (group == last)
            return;
        depth += 8;
    }
}
} // namespace

namespace
{
// The beginning shared by the paths of the keys so far (shared bytes of first) and path.
size_t SharedBeginning(size_t shared, std::string_view first, std::string_view path)
{
    // Mostly the whole beginning is shared already: one block compare says so.
    if (path.size() >= shared && memcmp(path.data(), first.data(), shared) == 0)
        return shared;
    size_t common = 0;
    const size_t limit = std::min(shared, path.size());
    while (common < limit && path[common] == first[common])
        ++common;
    return common;
}

// Sorts the keys into the path order (equal paths by sequence number) and, of equal paths,
// marks all but the last one (the latest write) to go: their path pointer is emptied.
void SortKeysUnique(std::vector<SSortKey>& keys, size_t shared)
{
    SortByWords(keys.data(), keys.data() + keys.size(), shared);
    for (size_t i = 0; i + 1 < keys.size(); ++i)
    {
        if (keys[i + 1].size == keys[i].size && memcmp(keys[i + 1].path, keys[i].path, keys[i].size) == 0)
            keys[i].path = nullptr;
    }
}
} // namespace

void CPathCacheFlatFileIndex::SortUnique(std::vector<CPathCacheRecord>& records)
{
    // Sorted as small keys that point at the paths, then the records moved once into their
    // order, in place: swapping the records themselves (two strings each) cost more than
    // comparing. Keys compare eight bytes of the path as one number, from the beginning all
    // paths share. The keys' vector is the thread's own and kept: a buffer flushes many times,
    // and fresh memory for each flush cost more in page faults than the sort.
    thread_local std::vector<SSortKey> t_keys;
    std::vector<SSortKey>& keys = t_keys;
    keys.clear();
    keys.reserve(records.size());
    size_t shared = records.empty() ? 0 : records[0].path.size();
    for (size_t i = 0; i < records.size(); ++i)
    {
        const std::string& path = records[i].path;
        keys.push_back(SSortKey{0, path.data(), path.size(), records[i].seq, i});
        shared = SharedBeginning(shared, records[0].path, path);
    }
    SortKeysUnique(keys, shared);
    // The records into the keys' order, following each cycle of the permutation once; a key's
    // index is set to its own place when its record is there.
    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (keys[i].index == i)
            continue;
        CPathCacheRecord held = std::move(records[i]);
        size_t j = i;
        while (keys[j].index != i)
        {
            const size_t from = keys[j].index;
            records[j] = std::move(records[from]);
            keys[j].index = j;
            j = from;
        }
        records[j] = std::move(held);
        keys[j].index = j;
    }
    size_t kept = 0;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (!keys[i].path)
            continue;
        if (kept != i)
            records[kept] = std::move(records[i]);
        ++kept;
    }
    records.resize(kept);
}

CZuError CPathCacheFlatFileIndex::WriteRun(const std::string& strFolder, const std::vector<CPathCacheRecord>& records,
                                           CPathCacheSortedFilePtr& ptrRun)
{
    CPathCacheSortedFile::CWriter writer;
    CZuError error = writer.Open(strFolder, true);
    for (size_t i = 0; !error.IsError() && i < records.size(); ++i)
        error = writer.Add(records[i]);
    if (!error.IsError())
        error = writer.Finish(ptrRun);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

void CPathCacheFlatFileIndex::SortRunRecords(const std::string& records, std::vector<size_t>& offsets)
{
    // As SortUnique, with keys that point into the records' bytes: nothing but the offsets moves.
    thread_local std::vector<SSortKey> t_keys;
    std::vector<SSortKey>& keys = t_keys;
    keys.clear();
    keys.reserve(offsets.size());
    std::string_view first;
    size_t shared = 0;
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        // The buffer wrote every record itself.
        const char* pRecord = records.data() + offsets[i];
        const std::string_view path = CPathCacheRecord::RunRecordPathOf(pRecord);
        keys.push_back(SSortKey{0, path.data(), path.size(), CPathCacheRecord::RunRecordSeq(pRecord), offsets[i]});
        if (i == 0)
        {
            first = path;
            shared = path.size();
        }
        shared = SharedBeginning(shared, first, path);
    }
    SortKeysUnique(keys, shared);
    offsets.clear();
    for (const SSortKey& key : keys)
    {
        if (key.path)
            offsets.push_back(key.index);
    }
}

CZuError CPathCacheFlatFileIndex::WriteRun(const std::string& strFolder, const std::string& records,
                                           const std::vector<size_t>& offsets, CPathCacheSortedFilePtr& ptrRun,
                                           const std::string& strImage)
{
    CPathCacheSortedFile::CWriter writer;
    CZuError error = writer.Open(strFolder, true, strImage);
    for (size_t i = 0; !error.IsError() && i < offsets.size(); ++i)
    {
        const char* pRecord = records.data() + offsets[i];
        error = writer.AddRunRecord(CPathCacheRecord::RunRecordPathOf(pRecord),
                                    std::string_view(pRecord, CPathCacheRecord::RunRecordSize(pRecord)));
    }
    if (!error.IsError())
        error = writer.Finish(ptrRun);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::MergeRuns(const std::string& strFolder, const std::vector<CPathCacheSortedFilePtr>& runs,
                                            CPathCacheSortedFilePtr& ptrRun, const std::atomic<bool>* pStop)
{
    CPathCacheSortedFile::CWriter writer;
    CZuError error = writer.Open(strFolder, true);
    // kMergeWidth runs at once, each read kMergeReadBytes at a time.
    CPathCacheRunMerger merger(runs, {}, {}, kMergeReadBytes);
    CPathCacheRecord record;
    for (uint64_t ullRecords = 0; !error.IsError(); ++ullRecords)
    {
        if (pStop && ullRecords % 4096 == 0 && pStop->load())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "The merge of dir-change runs was stopped");
        bool bEnd = false;
        error = merger.Next(record, bEnd);
        if (error.IsError() || bEnd)
            break;
        error = writer.Add(record);
    }
    if (!error.IsError())
        error = writer.Finish(ptrRun);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::AddRun(const std::string& records, const std::vector<size_t>& offsets)
{
    if (offsets.empty())
        return CZuError::Success();
    if (IsClosed())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "The dir-change index of [%s] is closed",
                                       GetCurrentBackingFilePath().c_str());
    CPathCacheSortedFilePtr ptrRun;
    // The run is a part of the image: a failure to write it names the image's file.
    CZuError error = WriteRun(GetRunFolder(), records, offsets, ptrRun, GetCurrentBackingFilePath());
    if (error.IsError())
        return error.Push(FXLOC);
    {
        std::lock_guard<std::mutex> guard(m_runsLock);
        if (m_bClosed)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "The dir-change index of [%s] is closed",
                                           GetCurrentBackingFilePath().c_str());
        m_runs.push_back(ptrRun);
    }
    return CZuError::Success();
}

bool CPathCacheFlatFileIndex::ChooseDueRuns(std::vector<CPathCacheSortedFilePtr>& chosen, int& nLevel) const
{
    std::lock_guard<std::mutex> guard(m_runsLock);
    std::map<int, std::vector<CPathCacheSortedFilePtr>> byLevel;
    for (const CPathCacheSortedFilePtr& ptrRun : m_runs)
        byLevel[ptrRun->GetLevel()].push_back(ptrRun);
    for (auto& level : byLevel)
    {
        if (level.second.size() >= kMergeWidth)
        {
            nLevel = level.first;
            chosen.assign(level.second.begin(), level.second.begin() + kMergeWidth);
            return true;
        }
    }
    return false;
}

CZuError CPathCacheFlatFileIndex::MergeRunsWhenDue()
{
    // The merge runs on a thread of its own, so that the scan thread whose flush made it due
    // does not stop walking for it (a scan's last thread would hold the whole scan up). One merge
    // at a time; a run added meanwhile waits for that merge's next round or a later flush.
    std::unique_lock<std::mutex> starting(m_mergeStartLock);
    // Runs made faster than one merge takes them: the flushing thread waits until a round of that
    // merge brings them below the bound (or the merge ends), so the runs (and their descriptors)
    // stay bounded.
    m_mergeDone.wait(starting, [&] {
        return !m_bMergeRunning || m_bStopMerge.load() || GetRunCount() < kMaxRunsWhileMerging;
    });
    // A failed merge is answered once, to the next caller; the runs it chose are still there.
    CZuError failed = m_mergeError;
    m_mergeError = CZuError::Success();
    std::vector<CPathCacheSortedFilePtr> chosen;
    int nLevel = 0;
    if (m_bMergeRunning || m_bStopMerge.load() || !ChooseDueRuns(chosen, nLevel))
        return failed;
    if (m_ptrMergeThread)
    {
        // A merge that has finished: what its body did not record in m_mergeError (an exception
        // past it) is answered as the merge's failure.
        CZuError joined = m_ptrMergeThread->Join();
        if (joined.IsError() && !failed.IsError())
            failed = joined.Push(FXLOC, "The merge of the dir-change runs of [%s] failed",
                                 GetCurrentBackingFilePath().c_str());
    }
    // The thread is made before the merge is marked as going: a failure to make it (an exception)
    // leaves no mark that no thread would ever clear. Its last step takes m_mergeStartLock, held
    // here, so it cannot clear the mark before it is set.
    std::unique_ptr<CScanThreads::CBackground> ptrThread(new CScanThreads::CBackground([this]() {
        // Whatever the merge does (an exception included), the flushes waiting for it are told.
        CZuError error;
        CZuError thrown = CScanThreads::Guard([&]() { error = MergeDueRuns(); });
        if (thrown.IsError())
            error = thrown;
        std::lock_guard<std::mutex> done(m_mergeStartLock);
        if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted) && !m_mergeError.IsError())
            m_mergeError = error;
        m_bMergeRunning = false;
        m_mergeDone.notify_all();
    }));
    if (ptrThread->IsStarted())
    {
        m_bMergeRunning = true;
        m_ptrMergeThread = std::move(ptrThread);
        return failed;
    }
    // No thread: merged here.
    ptrThread.reset();
    starting.unlock();
    CZuError error = MergeDueRuns();
    if (failed.IsError())
        return failed;
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::MergeDueRuns()
{
    std::lock_guard<std::mutex> merging(m_mergeLock);
    while (!m_bStopMerge.load())
    {
        std::vector<CPathCacheSortedFilePtr> chosen;
        int nLevel = 0;
        if (!ChooseDueRuns(chosen, nLevel))
            return CZuError::Success();
        CPathCacheSortedFilePtr ptrMerged;
        CZuError error = MergeRuns(GetRunFolder(), chosen, ptrMerged, &m_bStopMerge);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot merge dir-change runs for [%s]", GetCurrentBackingFilePath().c_str());
        ptrMerged->SetLevel(nLevel + 1);
        {
            std::lock_guard<std::mutex> guard(m_runsLock);
            // Look-ups see either the chosen runs or the merged one, never both or neither.
            for (const CPathCacheSortedFilePtr& ptrRun : chosen)
                m_runs.erase(std::remove(m_runs.begin(), m_runs.end(), ptrRun), m_runs.end());
            m_runs.push_back(ptrMerged);
        }
        // Fewer runs now: flushes waiting for this merge count them again rather than waiting
        // for its later rounds. The lock is taken (after m_mergeLock, never the other way round)
        // so that a flush about to wait does not miss the call.
        {
            std::lock_guard<std::mutex> starting(m_mergeStartLock);
        }
        m_mergeDone.notify_all();
    }
    return CZuError::Success();
}

void CPathCacheFlatFileIndex::StopBackgroundMerge()
{
    std::unique_ptr<CScanThreads::CBackground> ptrThread;
    {
        std::lock_guard<std::mutex> starting(m_mergeStartLock);
        m_bStopMerge.store(true);
        ptrThread = std::move(m_ptrMergeThread);
        m_mergeDone.notify_all();
    }
    // Outside the lock: the merge's last step takes it. A stopped or failed merge leaves the runs
    // it chose as they were, and the image is written from every run: its outcome changes nothing.
    if (ptrThread)
        FXErrorUtil::Ignore(ptrThread->Join(), FXLOC, "the runs of a stopped merge stay as they were");
}

CZuError CPathCacheFlatFileIndex::FlushBuffers()
{
    std::lock_guard<std::mutex> guard(m_buffersLock);
    // The runs are merged by the caller's image writing or comparison, not here.
    for (CPathCacheFlatFileIndexBuffer* pBuffer : m_buffers)
    {
        CZuError error = pBuffer->FlushBufferWithoutMerge();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::SortImage(const CPathCacheSortedFilePtr& ptrImage, const std::string& strFolder,
                                            CPathCacheSortedFilePtr& ptrSorted)
{
    // Chunks sorted in memory become runs; the line number is the sequence number, so of a path
    // written twice the later line wins.
    std::vector<CPathCacheSortedFilePtr> runs;
    std::vector<CPathCacheRecord> chunk;
    CPathCacheSortedFile::CCursor cursor(ptrImage);
    bool bEnd = false;
    while (!bEnd)
    {
        CPathCacheRecord record;
        CZuError error = cursor.Next(record, bEnd);
        if (error.IsError())
            return error.Push(FXLOC);
        if (!bEnd)
        {
            record.seq = cursor.GetLineNumber();
            chunk.push_back(std::move(record));
        }
        if (chunk.size() == kSortChunkRecords || (bEnd && !chunk.empty()))
        {
            SortUnique(chunk);
            CPathCacheSortedFilePtr ptrRun;
            error = WriteRun(strFolder, chunk, ptrRun);
            if (error.IsError())
                return error.Push(FXLOC);
            runs.push_back(ptrRun);
            chunk.clear();
        }
    }
    if (runs.size() == 1)
    {
        ptrSorted = runs[0];
        return CZuError::Success();
    }
    // An empty image gives an empty run.
    CZuError error = MergeRuns(strFolder, runs, ptrSorted);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// The image PrepareClose writes ahead (on its thread), or a comparison wrote as it read the
// runs (no thread): from the records with a sequence number up to ullLastSeq, into the writer's
// temporary file.
struct CPathCacheFlatFileIndex::SPrepared
{
    uint64_t ullLastSeq = 0;
    uint64_t ullRecords = 0;
    std::unique_ptr<CAtomicFileWriter> ptrWriter;
    CZuError result;
    std::unique_ptr<CScanThreads::CBackground> ptrThread;
};

CPathCacheFlatFileIndex::CPathCacheFlatFileIndex()
    : m_ullFormatterVersion(1), m_bAvoidLoadingEmptyItemInfo(false), m_bIncludeFiles(false), m_bClosed(false),
      m_bCloseDone(false), m_ullNextSeq(0)
{
}

// An image still being written ahead is waited for (its thread reads this index) and dropped;
// so are runs still being let go of.
CPathCacheFlatFileIndex::~CPathCacheFlatFileIndex()
{
    StopBackgroundMerge();
    if (m_ptrRelease)
        FXErrorUtil::Ignore(m_ptrRelease->Join(), FXLOC, "letting go of runs fails in no way the image depends on");
    UnregisterOpen();
}

void CPathCacheFlatFileIndex::GetImageForm(bool& bWithInfo, int64_t& llJobId, std::string& strOwner) const
{
    std::shared_lock<std::shared_mutex> settings(m_settingsLock);
    bWithInfo = m_ptrFormatter != nullptr;
    llJobId = m_llImageJobId;
    strOwner = CPathCacheSortedFile::ImageOwner(m_strImageSubclient, m_bImageOneOff);
}

CZuError CPathCacheFlatFileIndex::WriteImage(const std::vector<CPathCacheSortedFilePtr>& runs, CAtomicFileWriter& writer,
                                             uint64_t& ullRecords) const
{
    bool bWithInfo = false;
    int64_t llJobId = 0;
    std::string strOwner;
    GetImageForm(bWithInfo, llJobId, strOwner);
    if (CPathCacheParallelImageWriter::Suits(runs))
    {
        // A large image: ranges of it merged and formatted on every core.
        CZuError error =
            CPathCacheParallelImageWriter::Write(runs, bWithInfo, llJobId, strOwner, ImageThreads(), writer,
                                                 ullRecords);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    // The runs are merged on a thread of their own while the lines of the last batch are
    // formatted and written here.
    CPathCacheMergePipe pipe(runs);
    std::string chunk;
    CPathCacheImageChecksum checksum;
    ullRecords = 0;
    CZuError error;
    while (!error.IsError())
    {
        std::vector<CPathCacheRecord>* pRecords = nullptr;
        size_t nCount = 0;
        bool bEnd = false;
        error = pipe.Next(pRecords, nCount, bEnd);
        if (error.IsError())
            break;
        for (size_t i = 0; i < nCount && !error.IsError(); ++i)
        {
            CPathCacheSortedFile::AppendImageLine((*pRecords)[i], bWithInfo, chunk, checksum);
            ++ullRecords;
            if (chunk.size() >= kWriteChunk)
            {
                error = writer.Write(chunk);
                chunk.clear();
                writer.StartWriteback(uint64_t(1) << 20);
            }
        }
        if (error.IsError())
            break;
        if (bEnd)
        {
            chunk += CPathCacheSortedFile::ClosingLine(ullRecords, llJobId, checksum, strOwner);
            error = writer.Write(chunk);
            chunk.clear();
            writer.StartWriteback(uint64_t(1) << 20);
            break;
        }
    }
    return error;
}

CZuError CPathCacheFlatFileIndex::WriteBackingFile(const std::vector<CPathCacheSortedFilePtr>& runs)
{
    const std::string strPath = GetCurrentBackingFilePath();
    if (strPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The dir-change index has no backing file");
    CAtomicFileWriter writer(strPath, 0640);
    uint64_t ullRecords = 0;
    CZuError error = writer.Open();
    if (!error.IsError())
        error = WriteImage(runs, writer, ullRecords);
    if (!error.IsError())
        error = writer.Commit(true);
    if (error.IsError())
    {
        writer.Abort();
        return error.Push(FXLOC, "Cannot write the dir-change file [%s]", strPath.c_str());
    }
    LOG(3, "Wrote dir-change file [%s]: %llu records", strPath.c_str(), (unsigned long long)ullRecords);
    return CZuError::Success();
}

void CPathCacheFlatFileIndex::DropPrepared()
{
    if (!m_ptrPrepared)
        return;
    if (m_ptrPrepared->ptrThread)
        FXErrorUtil::Ignore(m_ptrPrepared->ptrThread->Join(), FXLOC, "the image written ahead is dropped");
    m_ptrPrepared->ptrWriter->Abort();
    m_ptrPrepared.reset();
}

bool CPathCacheFlatFileIndex::HasImageWrittenAhead() const
{
    std::lock_guard<std::mutex> closing(m_closeLock);
    return m_ptrPrepared && m_ptrPrepared->ullLastSeq == m_ullNextSeq.load();
}

void CPathCacheFlatFileIndex::PrepareClose(bool bLeaveToComparison)
{
    std::lock_guard<std::mutex> closing(m_closeLock);
    if (m_bCloseDone || IsClosed())
        return;
    if (m_ptrPrepared)
    {
        if (m_ullNextSeq.load() == m_ptrPrepared->ullLastSeq)
            return; // still the image of every record
        // Records came since it was started: it is dropped and started again.
        DropPrepared();
    }
    if (bLeaveToComparison && GetPreviousImage())
        return;
    const std::string strPath = GetCurrentBackingFilePath();
    if (strPath.empty())
        return;
    // The sequence number first: every record numbered up to it is in a buffer now and in a run
    // once the buffers are flushed; a record added later has a higher number.
    const uint64_t ullLastSeq = m_ullNextSeq.load();
    // Written ahead only to save time: a failure here leaves the image to the close, which
    // meets the same failure and returns it.
    CZuError error = FlushBuffers();
    if (error.IsError())
    {
        LOG(1, "The image [%s] is not written ahead: %s", strPath.c_str(), error.AsString().c_str());
        return;
    }
    std::unique_ptr<SPrepared> ptrPrepared(new SPrepared);
    ptrPrepared->ullLastSeq = ullLastSeq;
    ptrPrepared->ptrWriter.reset(new CAtomicFileWriter(strPath, 0640));
    error = ptrPrepared->ptrWriter->Open();
    if (error.IsError())
    {
        LOG(1, "The image [%s] is not written ahead: %s", strPath.c_str(), error.AsString().c_str());
        return;
    }
    SPrepared* pPrepared = ptrPrepared.get();
    const std::vector<CPathCacheSortedFilePtr> runs = SnapshotRuns();
    pPrepared->ptrThread.reset(new CScanThreads::CBackground([this, pPrepared, runs]() {
        pPrepared->result = WriteImage(runs, *pPrepared->ptrWriter, pPrepared->ullRecords);
    }));
    if (!pPrepared->ptrThread->IsStarted())
        return;
    m_ptrPrepared = std::move(ptrPrepared);
}

std::unique_ptr<CAtomicFileWriter> CPathCacheFlatFileIndex::OpenImageAhead(uint64_t ullLastSeq)
{
    std::lock_guard<std::mutex> closing(m_closeLock);
    if (m_bCloseDone || IsClosed() || (m_ptrPrepared && m_ptrPrepared->ullLastSeq == ullLastSeq))
        return nullptr;
    const std::string strPath = GetCurrentBackingFilePath();
    if (strPath.empty())
        return nullptr;
    std::unique_ptr<CAtomicFileWriter> ptrWriter(new CAtomicFileWriter(strPath, 0640));
    CZuError error = ptrWriter->Open();
    if (error.IsError())
    {
        // The close writes the image itself (and meets the same failure).
        LOG(1, "The image [%s] is not written during the comparison: %s", strPath.c_str(), error.AsString().c_str());
        return nullptr;
    }
    return ptrWriter;
}

void CPathCacheFlatFileIndex::TakeImageAhead(std::unique_ptr<CAtomicFileWriter> ptrWriter, uint64_t ullLastSeq,
                                             uint64_t ullRecords)
{
    std::lock_guard<std::mutex> closing(m_closeLock);
    // Records came after it (it is not the image of every record), or an image of the same
    // records is written ahead already: it is not needed.
    if (m_bCloseDone || IsClosed() || m_ullNextSeq.load() != ullLastSeq ||
        (m_ptrPrepared && m_ptrPrepared->ullLastSeq == ullLastSeq))
    {
        ptrWriter->Abort();
        return;
    }
    DropPrepared();
    m_ptrPrepared.reset(new SPrepared);
    m_ptrPrepared->ullLastSeq = ullLastSeq;
    m_ptrPrepared->ullRecords = ullRecords;
    m_ptrPrepared->ptrWriter = std::move(ptrWriter);
}

CZuError CPathCacheFlatFileIndex::CommitPrepared(bool& bUsed, std::vector<CPathCacheSortedFilePtr>& runs)
{
    bUsed = false;
    if (!m_ptrPrepared)
        return CZuError::Success();
    std::unique_ptr<SPrepared> ptrPrepared = std::move(m_ptrPrepared);
    // An image a comparison wrote has no thread of its own: it was whole when handed over.
    CZuError error = ptrPrepared->ptrThread ? ptrPrepared->ptrThread->Join() : CZuError::Success();
    if (!error.IsError())
        error = ptrPrepared->result;
    if (error.IsError() || m_ullNextSeq.load() != ptrPrepared->ullLastSeq)
    {
        // Records came after it, or it failed: the image is written afresh.
        if (error.IsError())
            LOG(1, "The dir-change image written ahead is not used: %s", error.AsString().c_str());
        ptrPrepared->ptrWriter->Abort();
        return CZuError::Success();
    }
    bUsed = true;
    // The image holds every record now: the runs are let go of while its data reaches the disk.
    ReleaseRunsInBackground(runs);
    const std::string strPath = GetCurrentBackingFilePath();
    error = ptrPrepared->ptrWriter->Commit(true);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write the dir-change file [%s]", strPath.c_str());
    LOG(3, "Wrote dir-change file [%s]: %llu records", strPath.c_str(), (unsigned long long)ptrPrepared->ullRecords);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::Close()
{
    std::lock_guard<std::mutex> closing(m_closeLock);
    if (m_bCloseDone)
        return m_closeResult;
    // A merge still going is stopped: the image is written from every run anyway.
    StopBackgroundMerge();
    CZuError error = FlushBuffers();
    if (!error.IsError())
    {
        std::lock_guard<std::mutex> merging(m_mergeLock);
        std::vector<CPathCacheSortedFilePtr> runs;
        {
            std::lock_guard<std::mutex> guard(m_runsLock);
            m_bClosed = true;
            runs.swap(m_runs);
        }
        bool bPrepared = false;
        error = CommitPrepared(bPrepared, runs);
        if (!error.IsError() && !bPrepared)
            error = WriteBackingFile(runs);
        ReleaseRunsInBackground(runs);
    }
    else
    {
        std::lock_guard<std::mutex> guard(m_runsLock);
        m_bClosed = true;
        m_runs.clear();
    }
    DropPrepared();
    m_bCloseDone = true;
    UnregisterOpen();
    m_closeResult = error.IsError() ? error.Push(FXLOC) : error;
    return m_closeResult;
}
