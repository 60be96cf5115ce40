#include "Platform/ScanEngine/CPathCacheSortedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "Base/CRootFileAccess.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFlatFileIndexParser.h"
#include "Platform/ScanEngine/CScanThreads.h"

namespace
{
const size_t kChunkBytes = size_t(64) << 10;
// A line longer than this is not a dir-change record.
const size_t kMaxLineBytes = size_t(16) << 20;

std::atomic<uint64_t> g_nextUid{1};

// The count of leading bytes a and b share (both at least n long), eight at a time: the paths of
// a deep tree share some thousand bytes, and a byte loop over them showed in a one-thread pass.
size_t SharedBytes(const char* a, const char* b, size_t n)
{
    size_t at = 0;
    for (; at + 8 <= n; at += 8)
    {
        uint64_t x, y;
        memcpy(&x, a + at, 8);
        memcpy(&y, b + at, 8);
        if (x != y)
            break;
    }
    while (at < n && a[at] == b[at])
        ++at;
    return at;
}

// A closing line is short: its prefix, three numbers, a subclient and three blanks.
const size_t kMaxClosingLine = 100;

// A decimal number without sign or leading zero (but "0"), at most max; false for anything else.
bool ReadNumber(std::string_view text, uint64_t max, uint64_t& value)
{
    if (text.empty() || text.size() > 20 || (text[0] == '0' && text.size() > 1))
        return false;
    value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        if (value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// Splits "<records> <job id> <checksum>[ <subclient>]" (what follows the prefix); false unless
// exactly so.
bool ReadClosingFields(std::string_view text, uint64_t& ullRecords, int64_t& llJobId, CPathCacheImageChecksum& checksum,
                       std::string& strSubclient, bool& bOneOff)
{
    const size_t first = text.find(' ');
    const size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos)
        return false;
    const size_t third = text.find(' ', second + 1);
    std::string_view subclient;
    bool bMark = false;
    if (third != std::string_view::npos)
    {
        // The owner: the subclient, then the one-off mark when there is one, and nothing else.
        subclient = text.substr(third + 1);
        const size_t mark = subclient.find(' ');
        if (mark != std::string_view::npos)
        {
            if (subclient.substr(mark + 1) != CPathCacheSortedFile::kOneOffMark)
                return false;
            bMark = true;
            subclient = subclient.substr(0, mark);
        }
        if (!CPathCacheSortedFile::IsSubclientName(subclient))
            return false;
    }
    uint64_t ullJobId = 0;
    if (!ReadNumber(text.substr(0, first), UINT64_MAX, ullRecords) ||
        !ReadNumber(text.substr(first + 1, second - first - 1), uint64_t(INT64_MAX), ullJobId) ||
        !CPathCacheImageChecksum::FromText(text.substr(second + 1, third == std::string_view::npos ? third : third - second - 1),
                                           checksum))
        return false;
    llJobId = int64_t(ullJobId);
    strSubclient = std::string(subclient);
    bOneOff = bMark;
    return true;
}

// The blocks of lines a thread searched last (files are never changed once written): the
// entries of one folder come in any order and span a few blocks. An image's block is searched by
// halves; a line's path is decoded when a search first compares it and kept for the next ones.
struct SBlockCache
{
    struct SBlock
    {
        static constexpr uint32_t kNotDecoded = UINT32_MAX;
        uint64_t uid = 0;
        size_t sparseIndex = 0;  // the block starts at this sparse entry
        // The paths of that sparse entry and of the next one (bHigh: there is one): a look-up
        // between them falls in this block.
        std::string low;
        std::string high;
        bool bHigh = false;
        std::string text;
        // Lines of an image checked when it was loaded (OpenImage).
        bool bChecked = false;
        bool bSplit = false;
        // An image's record lines (offset and length in text), and their paths decoded so far
        // (offset in paths, or kNotDecoded, and length). Kept with their room when the block is
        // read again, so a search allocates nothing once the blocks are warm.
        std::vector<uint32_t> lineStart;
        std::vector<uint32_t> lineLength;
        std::vector<uint32_t> pathStart;
        std::vector<uint32_t> pathLength;
        std::string paths;
        std::string scratch;

        void Reset()
        {
            uid = 0;
            bSplit = false;
            lineStart.clear();
            lineLength.clear();
            pathStart.clear();
            pathLength.clear();
            paths.clear();
            text.clear();
        }
        std::string_view Line(size_t i) const { return std::string_view(text).substr(lineStart[i], lineLength[i]); }
        // The path of line i; false for a malformed line. The view lasts until the next call.
        bool Path(size_t i, std::string_view& path)
        {
            if (pathStart[i] == kNotDecoded)
            {
                if (!(bChecked ? CPathCacheRecord::ParseCheckedPath(Line(i), scratch)
                               : CPathCacheRecord::ParsePath(Line(i), scratch)))
                    return false;
                pathStart[i] = uint32_t(paths.size());
                pathLength[i] = uint32_t(scratch.size());
                paths.append(scratch);
            }
            path = std::string_view(paths).substr(pathStart[i], pathLength[i]);
            return true;
        }
    };
    static const size_t kBlocks = 4;
    SBlock blocks[kBlocks];
    size_t next = 0;
    size_t last = 0;
};
thread_local SBlockCache t_blocks;
// "The dir-change image [<image>] is incomplete or damaged: <why>", advised as such.
CZuError ImageDamaged(const FXCodeLocation& location, const std::string& strImage, const std::string& strWhy)
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidData, "The dir-change image [%s] is incomplete or damaged: %s",
                                   strImage.c_str(), strWhy.c_str())
        .Advise(EAdvice::eImageDamaged, {strImage, strWhy});
}
} // namespace

CPathCacheSortedFile::CPathCacheSortedFile()
    : m_ullSize(0), m_ullRecords(0), m_llJobId(0), m_ullUid(g_nextUid.fetch_add(1)), m_bWithSeq(false), m_nLevel(0)
{
}

CPathCacheSortedFile::~CPathCacheSortedFile() {}

void CPathCacheSortedFile::AddSparseEntry(CPathCacheSparseIndex& sparse, std::string_view path, uint64_t offset,
                                          uint64_t recordIndex)
{
    if (recordIndex % kSparseInterval == 0)
        sparse.Add(path, offset);
}

CZuError CPathCacheSortedFile::ReadAt(uint64_t offset, size_t size, std::string& out) const
{
    return ReadFrom(m_fd.get(), m_strName, offset, size, out);
}

CZuError CPathCacheSortedFile::ReadAtOwnDescriptor(uint64_t offset, size_t size, std::string& out) const
{
    if (!m_bReopenable)
        return ReadAt(offset, size, out);
    SThreadDescriptor& own = m_threadDescriptors.Get();
    if (!own.bTried)
    {
        own.bTried = true;
        if (m_nThreadDescriptors.fetch_add(1) < kMaxThreadDescriptors)
        {
            struct stat status;
            if (FXFile::OpenForReading(m_strName, FXFile::eReadCollectFile, own.fd, status).IsError() ||
                status.st_dev != m_device || status.st_ino != m_inode)
                own.fd.reset();
        }
    }
    return ReadFrom(own.fd.is_valid() ? own.fd.get() : m_fd.get(), m_strName, offset, size, out);
}

CZuError CPathCacheSortedFile::ReadFrom(int fd, const std::string& strName, uint64_t offset, size_t size,
                                        std::string& out)
{
    const size_t start = out.size();
    out.resize(start + size);
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::pread(fd, &out[start + done], size - done, off_t(offset + done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            const int err = errno;
            out.resize(start);
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot read the dir-change records of [%s]", strName.c_str());
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    out.resize(start + done);
    return CZuError::Success();
}

// What a stretch of an image's lines holds.
struct CPathCacheSortedFile::SLineScan
{
    bool bDone = false;
    CZuError error;
    uint64_t ullRecords = 0;
    bool bInOrder = true;
    std::string strFirst;
    std::string strLast;
    // Every kSparseInterval-th record of the stretch while it is in order.
    CPathCacheSparseIndex sparse;
    // The stretch's record lines.
    CPathCacheImageChecksum checksum;
};

void CPathCacheSortedFile::ScanLines(const std::shared_ptr<CPathCacheSortedFile>& ptrFile, uint64_t begin,
                                     uint64_t end, const CFlatFileIndexParser* pInfoChecker, SLineScan& scan)
{
    CCursor cursor(ptrFile);
    cursor.Limit(begin, end);
    CPathCacheRecord record;
    std::string strWhy;
    while (true)
    {
        bool bEnd = false;
        CZuError error = cursor.Next(record, bEnd);
        if (error.IsError())
        {
            scan.error = error.Push(FXLOC);
            break;
        }
        if (bEnd)
            break;
        scan.checksum.AddLine(cursor.GetLineText());
        // The item information as the job's record parser reads it: a value it cannot take is
        // damage like a malformed line.
        if (pInfoChecker && !record.info.empty() && !pInfoChecker->CheckInfo(record.info, strWhy))
        {
            scan.error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The dir-change image [%s] is damaged at line %llu: %s",
                                                 ptrFile->m_strName.c_str(), (unsigned long long)cursor.GetLineNumber(),
                                                 strWhy.c_str());
            break;
        }
        if (scan.ullRecords == 0)
            scan.strFirst = record.path;
        else if (scan.bInOrder && CPathCacheRecord::ComparePaths(scan.strLast, record.path) >= 0)
        {
            scan.bInOrder = false;
            scan.sparse.Clear();
        }
        if (scan.bInOrder)
            AddSparseEntry(scan.sparse, record.path, cursor.GetLineOffset(), scan.ullRecords);
        scan.strLast.swap(record.path);
        ++scan.ullRecords;
    }
    scan.bDone = true;
}

CZuError CPathCacheSortedFile::LineStartFrom(uint64_t offset, uint64_t& start) const
{
    // The line feed before the offset's line start, looked for from the byte before it.
    uint64_t at = offset == 0 ? 0 : offset - 1;
    if (offset == 0)
    {
        start = 0;
        return CZuError::Success();
    }
    std::string window;
    while (at < m_ullSize)
    {
        window.clear();
        CZuError error = ReadAt(at, size_t(std::min<uint64_t>(m_ullSize - at, kChunkBytes)), window);
        if (error.IsError())
            return error.Push(FXLOC);
        if (window.empty())
            break;
        const size_t feed = window.find('\n');
        if (feed != std::string::npos)
        {
            start = at + feed + 1;
            return CZuError::Success();
        }
        at += window.size();
    }
    start = m_ullSize;
    return CZuError::Success();
}

CZuError CPathCacheSortedFile::OpenImage(const std::string& strPath, std::shared_ptr<CPathCacheSortedFile>& ptrFile,
                                         bool& bInOrder, int nStretches, const CFlatFileIndexParser* pInfoChecker)
{
    auto_handle fd;
    struct stat status;
    CZuError error = FXFile::OpenForReading(strPath, FXFile::eReadCollectFile, fd, status);
    if (error.IsError())
        return error.Push(FXLOC);
    // An image is what an earlier scan of the agent left: one that someone else could have
    // written tells nothing true about the earlier job (an item added to it would hide a file
    // moved into the content since).
    error = CTrustedPath::RefuseUntrustedFile(FXLOC, "The dir-change image", strPath, status, CTrustedPath::eEarlierState);
    if (error.IsError())
        return error;
    std::shared_ptr<CPathCacheSortedFile> ptrNew(new CPathCacheSortedFile());
    ptrNew->m_fd = std::move(fd);
    ptrNew->m_strName = strPath;
    ptrNew->m_bReopenable = true;
    ptrNew->m_device = status.st_dev;
    ptrNew->m_inode = status.st_ino;
    ptrNew->m_ullSize = uint64_t(status.st_size);
    // The closing line first: an image cut short or written without it is told so, rather than by
    // the line it was cut in.
    SClosingLine closing;
    error = ptrNew->ReadClosingLine(closing);
    if (error.IsError())
        return error.Push(FXLOC);

    // The lines are checked in stretches on several threads when the image is large; the
    // stretches' counts, orders and sparse entries are joined in file order.
    std::vector<uint64_t> starts{0};
    if (ptrNew->m_ullSize >= kParallelOpenFrom)
    {
        const uint64_t nParts = uint64_t(nStretches > 0 ? nStretches : CScanThreads::CoreThreads(8));
        for (uint64_t k = 1; k < nParts; ++k)
        {
            uint64_t start = 0;
            error = ptrNew->LineStartFrom(k * ptrNew->m_ullSize / nParts, start);
            if (error.IsError())
                return error.Push(FXLOC);
            if (start > starts.back() && start < ptrNew->m_ullSize)
                starts.push_back(start);
        }
    }
    std::vector<SLineScan> scans(starts.size());
    // The stretches' indexes together keep no more than the whole file's.
    for (SLineScan& scan : scans)
        scan.sparse.SetMaxEntries(CPathCacheSparseIndex::kDefaultMaxEntries / scans.size());
    std::atomic<size_t> nNext(0);
    error = CScanThreads::Run(int(starts.size()), [&]() {
        for (size_t i; (i = nNext.fetch_add(1)) < starts.size();)
            ScanLines(ptrNew, starts[i], i + 1 < starts.size() ? starts[i + 1] : ptrNew->m_ullSize, pInfoChecker,
                      scans[i]);
    }, [](const CZuError&) {});
    if (error.IsError())
        return error.Push(FXLOC);
    bInOrder = true;
    uint64_t count = 0;
    CPathCacheImageChecksum checksum;
    const std::string* pLast = nullptr;
    for (SLineScan& scan : scans)
    {
        // A stretch left undone (a thread that could not start) is never taken for an empty one.
        if (!scan.bDone)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "[%s] was not read to its end", strPath.c_str());
        if (scan.error.IsError())
        {
            // Told with the line's number in the whole file, as a reading from the start finds it.
            if (scans.size() > 1)
            {
                SLineScan whole;
                ScanLines(ptrNew, 0, ptrNew->m_ullSize, pInfoChecker, whole);
                if (whole.error.IsError())
                    return whole.error.Push(FXLOC);
            }
            return scan.error.Push(FXLOC);
        }
        if (scan.ullRecords == 0)
            continue;
        bInOrder = bInOrder && scan.bInOrder && (!pLast || CPathCacheRecord::ComparePaths(*pLast, scan.strFirst) < 0);
        if (bInOrder)
            ptrNew->m_sparse.Append(scan.sparse);
        scan.sparse.Clear();
        count += scan.ullRecords;
        checksum.Add(scan.checksum);
        pLast = &scan.strLast;
    }
    ptrNew->m_ullRecords = count;
    error = ptrNew->CheckClosingLine(closing, count, checksum);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bInOrder)
        ptrNew->m_sparse.Clear();
    ptrNew->m_sparse.ShrinkToFit();
    ptrNew->m_bChecked = true;
    ptrFile = ptrNew;
    return CZuError::Success();
}

std::string CPathCacheSortedFile::ImageOwner(const std::string& strSubclient, bool bOneOff)
{
    if (strSubclient.empty() || !bOneOff)
        return strSubclient;
    return strSubclient + " " + kOneOffMark;
}

std::string CPathCacheSortedFile::OneOffWriterText(int64_t llJobId)
{
    return "was written by job " + std::to_string(llJobId) +
           ", a one-off job (on-demand or ad-hoc), which records only the folders of the files it was given";
}

std::string CPathCacheSortedFile::ClosingLine(uint64_t ullRecords, int64_t llJobId,
                                             const CPathCacheImageChecksum& checksum, const std::string& strOwner)
{
    return std::string(kClosingLinePrefix) + std::to_string(ullRecords) + " " + std::to_string(llJobId) + " " +
           checksum.Text() + (strOwner.empty() ? std::string() : " " + strOwner) + "\n";
}

bool CPathCacheSortedFile::IsSubclientName(std::string_view text)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    uint64_t value = 0;
    const std::string_view realmset = text.substr(0, colon);
    const std::string_view number = text.substr(colon + 1);
    return realmset.size() <= 10 && number.size() <= 10 && ReadNumber(realmset, UINT32_MAX, value) &&
           ReadNumber(number, UINT32_MAX, value);
}

CZuError CPathCacheSortedFile::ReadImageWriter(const std::string& strPath, int64_t& llJobId, std::string& strSubclient,
                                               bool* pbOneOff)
{
    auto_handle fd;
    struct stat status;
    CZuError error = FXFile::OpenForReading(strPath, FXFile::eReadCollectFile, fd, status);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CPathCacheSortedFile> ptrFile(new CPathCacheSortedFile());
    ptrFile->m_fd = std::move(fd);
    ptrFile->m_strName = strPath;
    ptrFile->m_ullSize = uint64_t(status.st_size);
    SClosingLine closing;
    error = ptrFile->ReadClosingLine(closing);
    if (error.IsError())
        return error.Push(FXLOC);
    llJobId = closing.llJobId;
    strSubclient = closing.strSubclient;
    if (pbOneOff)
        *pbOneOff = closing.bOneOff;
    return CZuError::Success();
}

void CPathCacheSortedFile::AppendImageLine(const CPathCacheRecord& record, bool bWithInfo, std::string& out,
                                           CPathCacheImageChecksum& checksum)
{
    const size_t start = out.size();
    record.AppendLine(out, bWithInfo);
    checksum.AddLine(std::string_view(out).substr(start));
    out.push_back('\n');
}

CZuError CPathCacheSortedFile::ReadClosingLine(SClosingLine& closing) const
{
    // A complete image ends with its closing line, which names its record count, the job that
    // wrote it and the checksum of its record lines: an image cut short (even at a line's end),
    // grown or changed since, or one written without them, is not taken for the previous image.
    const size_t want = size_t(std::min<uint64_t>(m_ullSize, kMaxClosingLine + 1));
    std::string tail;
    CZuError error = ReadAt(m_ullSize - want, want, tail);
    if (error.IsError())
        return error.Push(FXLOC);
    bool bClosing = false;
    if (!tail.empty() && tail.back() == '\n')
    {
        const size_t feed = tail.size() >= 2 ? tail.rfind('\n', tail.size() - 2) : std::string::npos;
        // The closing line starts the file or follows a line feed within the tail.
        if (feed != std::string::npos || want == m_ullSize)
        {
            const std::string_view line = std::string_view(tail).substr(feed == std::string::npos ? 0 : feed + 1);
            const std::string_view body = line.substr(0, line.size() - 1);
            const size_t prefix = strlen(kClosingLinePrefix);
            bClosing = body.compare(0, prefix, kClosingLinePrefix) == 0 &&
                       ReadClosingFields(body.substr(prefix), closing.ullRecords, closing.llJobId, closing.checksum,
                                         closing.strSubclient, closing.bOneOff);
        }
    }
    if (!bClosing)
        return ImageDamaged(FXLOC, m_strName,
                            FXErrorUtil::Format("it does not end with a closing line \"%s<records> <job id> <checksum>\" (it "
                                                "was cut short or changed after it was written, or written without its job id "
                                                "and checksum)",
                                                kClosingLinePrefix));
    return CZuError::Success();
}

CZuError CPathCacheSortedFile::CheckClosingLine(const SClosingLine& closing, uint64_t ullRecords,
                                                const CPathCacheImageChecksum& checksum)
{
    if (closing.ullRecords != ullRecords)
        return ImageDamaged(FXLOC, m_strName,
                            FXErrorUtil::Format("it holds %llu records, its closing line says %llu (it was cut short or "
                                                "changed after it was written)",
                                                (unsigned long long)ullRecords, (unsigned long long)closing.ullRecords));
    if (closing.checksum != checksum)
        return ImageDamaged(FXLOC, m_strName,
                            FXErrorUtil::Format("its record lines do not match the checksum of its closing line (records "
                                                "were changed after job %lld wrote it)",
                                                (long long)closing.llJobId));
    m_llJobId = closing.llJobId;
    m_strSubclient = closing.strSubclient;
    m_bOneOff = closing.bOneOff;
    return CZuError::Success();
}

CZuError CPathCacheSortedFile::Find(std::string_view path, CPathCacheRecord& record, bool& bFound, bool* pbRead) const
{
    bFound = false;
    if (pbRead)
        *pbRead = false;
    if (m_sparse.Empty())
        return CZuError::Success();
    SBlockCache& cache = t_blocks;
    SBlockCache::SBlock* pBlock = nullptr;
    // Look-ups near each other fall in the block used last: two comparisons instead of a search.
    SBlockCache::SBlock& last = cache.blocks[cache.last];
    if (last.uid == m_ullUid && CPathCacheRecord::ComparePaths(path, last.low) >= 0 &&
        (!last.bHigh || CPathCacheRecord::ComparePaths(path, last.high) < 0))
        pBlock = &last;
    if (!pBlock)
    {
        const size_t next = m_sparse.CountNotAfter(path);
        if (next == 0)
            return CZuError::Success();
        const size_t index = next - 1;
        for (SBlockCache::SBlock& candidate : cache.blocks)
        {
            if (candidate.uid == m_ullUid && candidate.sparseIndex == index)
            {
                pBlock = &candidate;
                break;
            }
        }
        if (!pBlock)
        {
            pBlock = &cache.blocks[cache.next];
            cache.next = (cache.next + 1) % SBlockCache::kBlocks;
            pBlock->Reset();
            pBlock->bHigh = index + 1 < m_sparse.Size();
            pBlock->bChecked = m_bChecked;
            const uint64_t start = m_sparse.Offset(index);
            const uint64_t end = pBlock->bHigh ? m_sparse.Offset(index + 1) : m_ullSize;
            CZuError error = ReadAtOwnDescriptor(start, size_t(end - start), pBlock->text);
            if (error.IsError())
                return error.Push(FXLOC);
            // A file cut short since it was read whole: what is missing is never "not there".
            if (pBlock->text.size() != size_t(end - start))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] ended before its recorded size",
                                               m_strName.c_str());
            if (pbRead)
                *pbRead = true;
            m_sparse.Path(index, pBlock->low);
            if (pBlock->bHigh)
                m_sparse.Path(index + 1, pBlock->high);
            pBlock->uid = m_ullUid;
            pBlock->sparseIndex = index;
        }
    }
    cache.last = size_t(pBlock - cache.blocks);
    std::string_view text(pBlock->text);
    if (m_bWithSeq)
        return FindInRunBlock(text, pBlock->low, path, record, bFound);
    if (!pBlock->bSplit)
    {
        for (size_t pos = 0; pos < text.size();)
        {
            size_t stop = text.find('\n', pos);
            if (stop == std::string_view::npos)
                stop = text.size();
            if (stop > pos && text[pos] != '#')
            {
                pBlock->lineStart.push_back(uint32_t(pos));
                pBlock->lineLength.push_back(uint32_t(stop - pos));
            }
            pos = stop + 1;
        }
        pBlock->pathStart.assign(pBlock->lineStart.size(), SBlockCache::SBlock::kNotDecoded);
        pBlock->pathLength.assign(pBlock->lineStart.size(), 0);
        pBlock->bSplit = true;
    }
    // The first line whose path is not before the one looked for.
    size_t low = 0;
    size_t high = pBlock->lineStart.size();
    std::string_view linePath;
    while (low < high)
    {
        const size_t middle = low + (high - low) / 2;
        if (!pBlock->Path(middle, linePath))
        {
            pBlock->uid = 0;  // not kept: the next look-up reads and checks it again
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed dir-change record in [%s]", m_strName.c_str());
        }
        if (CPathCacheRecord::ComparePaths(linePath, path) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == pBlock->lineStart.size())
        return CZuError::Success();
    if (!pBlock->Path(low, linePath))
    {
        pBlock->uid = 0;
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed dir-change record in [%s]", m_strName.c_str());
    }
    if (linePath != path)
        return CZuError::Success();
    if (!(pBlock->bChecked ? record.ParseCheckedLine(pBlock->Line(low)) : record.ParseLine(pBlock->Line(low))))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed dir-change record in [%s]", m_strName.c_str());
    bFound = true;
    return CZuError::Success();
}

namespace
{
// The sub-folder of folder that path lies below (not the entry directly inside folder that path
// may be itself); false when path is not below folder or is directly inside it.
bool SubFolderAbove(std::string_view path, std::string_view folder, std::string_view& subFolder)
{
    if (!CPathCacheRecord::IsBelow(path, folder))
        return false;
    const size_t nameStart = folder.size() == 1 ? 1 : folder.size() + 1;
    const size_t slash = path.find('/', nameStart);
    if (slash == std::string_view::npos)
        return false;
    subFolder = path.substr(0, slash);
    return true;
}
} // namespace

void CPathCacheSortedFile::FindFolderBlocks(std::string_view folder, std::vector<SByteRange>& ranges,
                                            size_t& nBlocks) const
{
    ranges.clear();
    nBlocks = 0;
    if (m_sparse.Empty() || folder.empty())
        return;
    std::string probe;
    // The first index in [lo, hi) whose entry's path fails pred (pred holds for a leading run).
    const auto partition = [this, &probe](size_t lo, size_t hi, const auto& pred) {
        while (lo < hi)
        {
            const size_t mid = lo + (hi - lo) / 2;
            m_sparse.Path(mid, probe);
            if (pred(std::string_view(probe)))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    // The block that holds the folder (or would), up to the first block that starts past its
    // sub-tree: the sub-tree follows the folder without a gap.
    const size_t notAfter = m_sparse.CountNotAfter(folder);
    const size_t first = notAfter == 0 ? 0 : notAfter - 1;
    const size_t end = partition(first, m_sparse.Size(), [folder](std::string_view path) {
        return CPathCacheRecord::ComparePaths(path, folder) <= 0 || CPathCacheRecord::IsBelow(path, folder);
    });
    std::string path, nextPath;
    for (size_t k = first; k < end;)
    {
        // A block that starts below a sub-folder and whose next block does too holds only that
        // sub-folder's contents, and so do the blocks after it up to the last one starting there.
        std::string_view subFolder;
        m_sparse.Path(k, path);
        if (k + 1 < end && SubFolderAbove(path, folder, subFolder))
        {
            m_sparse.Path(k + 1, nextPath);
            if (CPathCacheRecord::IsBelow(nextPath, subFolder))
            {
                k = partition(k + 1, end, [subFolder](std::string_view entry) {
                        return CPathCacheRecord::IsBelow(entry, subFolder);
                    }) - 1;
                continue;
            }
        }
        const uint64_t begin = m_sparse.Offset(k);
        const uint64_t stop = k + 1 == m_sparse.Size() ? m_ullSize : m_sparse.Offset(k + 1);
        if (!ranges.empty() && ranges.back().end == begin)
            ranges.back().end = stop;
        else
            ranges.push_back(SByteRange{begin, stop});
        ++nBlocks;
        ++k;
    }
}

bool CPathCacheSortedFile::DecodeRunBody(std::string_view body, std::string& strPath, uint64_t& seq, char& kind,
                                         std::string_view& info)
{
    if (body.size() < kCodedMinBody)
        return false;
    uint32_t shared = 0;
    uint32_t restSize = 0;
    memcpy(&seq, body.data(), 8);
    kind = body[8];
    memcpy(&shared, body.data() + 9, 4);
    memcpy(&restSize, body.data() + 13, 4);
    if ((kind != CPathCacheRecord::kFolder && kind != CPathCacheRecord::kItem) || shared > strPath.size() ||
        restSize > body.size() - kCodedMinBody || shared + uint64_t(restSize) == 0)
        return false;
    strPath.resize(shared);
    strPath.append(body.data() + kCodedMinBody, restSize);
    info = body.substr(kCodedMinBody + restSize);
    return true;
}

CZuError CPathCacheSortedFile::FindInRunBlock(std::string_view text, const std::string& strFirst, std::string_view path,
                                              CPathCacheRecord& record, bool& bFound) const
{
    // The block's first record is the sparse entry's: its path rebuilds from the entry's.
    std::string recordPath = strFirst;
    size_t pos = 0;
    while (pos < text.size())
    {
        uint32_t bodySize = 0;
        if (text.size() - pos < CPathCacheRecord::kRunSizeBytes)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed dir-change record in [%s]", m_strName.c_str());
        memcpy(&bodySize, text.data() + pos, CPathCacheRecord::kRunSizeBytes);
        pos += CPathCacheRecord::kRunSizeBytes;
        const std::string_view body = text.substr(pos, bodySize);
        uint64_t seq = 0;
        char kind = 0;
        std::string_view info;
        if (body.size() != bodySize || !DecodeRunBody(body, recordPath, seq, kind, info))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed dir-change record in [%s]", m_strName.c_str());
        pos += bodySize;
        const int cmp = CPathCacheRecord::ComparePaths(recordPath, path);
        if (cmp < 0)
            continue;
        if (cmp == 0)
        {
            record.seq = seq;
            record.kind = kind;
            record.path = recordPath;
            record.info.assign(info.data(), info.size());
            bFound = true;
        }
        break;
    }
    return CZuError::Success();
}

CPathCacheSortedFile::CCursor::CCursor(std::shared_ptr<const CPathCacheSortedFile> ptrFile, size_t nReadBytes)
    : m_ptrFile(ptrFile), m_nReadBytes(std::max<size_t>(nReadBytes, 1)), m_pos(0), m_ullBufferOffset(0), m_ullLineOffset(0), m_ullLine(0)
{
}

void CPathCacheSortedFile::CCursor::Limit(uint64_t begin, uint64_t end)
{
    m_buffer.clear();
    m_pos = 0;
    m_ullBufferOffset = begin;
    m_ullLineOffset = begin;
    m_ullEnd = end;
    // A run read from inside has no path to rebuild the first record's from: only a record
    // that shares nothing reads there (any other is refused as malformed).
    m_strPath.clear();
}

uint64_t CPathCacheSortedFile::CCursor::End() const
{
    return std::min(m_ullEnd, m_ptrFile->m_ullSize);
}

void CPathCacheSortedFile::CCursor::SeekTo(std::string_view path)
{
    const size_t next = m_ptrFile->m_sparse.CountNotAfter(path);
    m_buffer.clear();
    m_pos = 0;
    m_ullBufferOffset = next == 0 ? 0 : m_ptrFile->m_sparse.Offset(next - 1);
    m_ullLineOffset = m_ullBufferOffset;
    m_ullLine = 0;
    // The record there has the sparse entry's path, which rebuilds its front-coded one.
    m_strPath.clear();
    if (next > 0)
        m_ptrFile->m_sparse.Path(next - 1, m_strPath);
}

CZuError CPathCacheSortedFile::CCursor::NextRunRecord(bool& bHave)
{
    bHave = false;
    while (true)
    {
        const size_t available = m_buffer.size() - m_pos;
        if (available >= CPathCacheRecord::kRunSizeBytes)
        {
            uint32_t bodySize = 0;
            memcpy(&bodySize, m_buffer.data() + m_pos, CPathCacheRecord::kRunSizeBytes);
            if (bodySize < kCodedMinBody || bodySize > kMaxLineBytes)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed dir-change record %llu of [%s]",
                                               (unsigned long long)(m_ullLine + 1), m_ptrFile->m_strName.c_str());
            if (available >= CPathCacheRecord::kRunSizeBytes + bodySize)
            {
                m_line = std::string_view(m_buffer).substr(m_pos + CPathCacheRecord::kRunSizeBytes, bodySize);
                m_ullLineOffset = m_ullBufferOffset + m_pos;
                m_pos += CPathCacheRecord::kRunSizeBytes + bodySize;
                ++m_ullLine;
                bHave = true;
                return CZuError::Success();
            }
        }
        const uint64_t have = m_ullBufferOffset + m_buffer.size();
        if (have >= End())
        {
            if (available == 0)
                return CZuError::Success();
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] ends within a record", m_ptrFile->m_strName.c_str());
        }
        CZuError error = ReadMore();
        if (error.IsError())
            return error.Push(FXLOC);
    }
}

CZuError CPathCacheSortedFile::CCursor::ReadMore()
{
    // Keep the unfinished line or record and read the next chunk behind it. The buffer stays
    // within the read size (its room is taken once) unless a record is longer than half of it:
    // a merge holds one buffer per run.
    m_buffer.erase(0, m_pos);
    m_ullBufferOffset += m_pos;
    m_pos = 0;
    if (m_buffer.capacity() < m_nReadBytes)
        m_buffer.reserve(m_nReadBytes);
    const uint64_t have = m_ullBufferOffset + m_buffer.size();
    const size_t room = m_buffer.size() <= m_nReadBytes / 2 ? m_nReadBytes - m_buffer.size() : m_nReadBytes;
    const size_t want = size_t(std::min<uint64_t>(End() - have, room));
    CZuError error = m_ptrFile->ReadAt(have, want, m_buffer);
    if (error.IsError())
        return error.Push(FXLOC);
    if (m_ullBufferOffset + m_buffer.size() == have)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] ended before its recorded size", m_ptrFile->m_strName.c_str());
    return CZuError::Success();
}

CZuError CPathCacheSortedFile::CCursor::NextLine(bool& bHave)
{
    bHave = false;
    while (true)
    {
        const size_t stop = m_buffer.find('\n', m_pos);
        const uint64_t readEnd = m_ullBufferOffset + m_buffer.size();
        if (stop != std::string::npos || readEnd >= End())
        {
            const size_t end = stop == std::string::npos ? m_buffer.size() : stop;
            if (end == m_pos && stop == std::string::npos)
                return CZuError::Success();
            m_line = std::string_view(m_buffer).substr(m_pos, end - m_pos);
            m_ullLineOffset = m_ullBufferOffset + m_pos;
            m_pos = stop == std::string::npos ? m_buffer.size() : stop + 1;
            ++m_ullLine;
            bHave = true;
            return CZuError::Success();
        }
        if (m_buffer.size() - m_pos > kMaxLineBytes)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Line %llu of [%s] is longer than a dir-change record may be",
                                           (unsigned long long)(m_ullLine + 1), m_ptrFile->m_strName.c_str());
        CZuError error = ReadMore();
        if (error.IsError())
            return error.Push(FXLOC);
    }
}

CZuError CPathCacheSortedFile::CCursor::NextLineText(bool& bEnd)
{
    bEnd = false;
    while (true)
    {
        bool bHave = false;
        CZuError error = NextLine(bHave);
        if (error.IsError())
            return error.Push(FXLOC);
        if (!bHave)
        {
            bEnd = true;
            return CZuError::Success();
        }
        if (!m_line.empty() && m_line[0] != '#')
            return CZuError::Success();
    }
}

CZuError CPathCacheSortedFile::CCursor::Next(CPathCacheRecord& record, bool& bEnd)
{
    bEnd = false;
    if (m_ptrFile->m_bWithSeq)
    {
        bool bHave = false;
        CZuError error = NextRunRecord(bHave);
        if (error.IsError())
            return error.Push(FXLOC);
        bEnd = !bHave;
        if (!bHave)
            return CZuError::Success();
        std::string_view info;
        if (!DecodeRunBody(m_line, m_strPath, record.seq, record.kind, info))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed dir-change record %llu of [%s]",
                                           (unsigned long long)m_ullLine, m_ptrFile->m_strName.c_str());
        record.path.assign(m_strPath);
        record.info.assign(info.data(), info.size());
        return CZuError::Success();
    }
    CZuError error = NextLineText(bEnd);
    if (error.IsError())
        return error.Push(FXLOC);
    const char* pszWhy = "it is not of the form <kind>|<path><fields>";
    if (!bEnd && !(m_ptrFile->m_bChecked ? record.ParseCheckedLine(m_line) : record.ParseLine(m_line, &pszWhy)))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The dir-change image [%s] is damaged at line %llu: %s",
                                       m_ptrFile->m_strName.c_str(), (unsigned long long)m_ullLine, pszWhy);
    return CZuError::Success();
}

CPathCacheSortedFile::CWriter::CWriter() : m_ullOffset(0) {}

CPathCacheSortedFile::CWriter::~CWriter() {}

CZuError CPathCacheSortedFile::CWriter::Open(const std::string& strFolder, bool bWithSeq, const std::string& strImage)
{
    CRootFileAccess rootAccess;
    if (strFolder.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No folder for the dir-change runs");
    std::string name = strFolder + "/.DirChangeRun.XXXXXX";
    const int fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0)
    {
        const int err = errno;
        if (!strImage.empty())
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot write %s", strImage.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot create a dir-change run in [%s]", strFolder.c_str());
    }
    // The run needs no name: it lives as long as its descriptor, and nothing is left behind.
    ::unlink(name.c_str());
    m_ptrFile.reset(new CPathCacheSortedFile());
    m_ptrFile->m_fd.reset(fd);
    m_ptrFile->m_strName = strImage.empty() ? "a dir-change run in " + strFolder : strImage;
    m_ptrFile->m_bWithSeq = bWithSeq;
    if (bWithSeq)
        m_ptrFile->m_sparse.SetMaxEntries(kRunMaxSparseEntries);
    m_buffer.clear();
    m_buffer.reserve(kChunkBytes + 4096);
    m_ullOffset = 0;
    m_strLast.clear();
    return CZuError::Success();
}

CZuError CPathCacheSortedFile::CWriter::Add(const CPathCacheRecord& record)
{
    if (!m_ptrFile)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "The dir-change run is not open");
    AddSparseEntry(m_ptrFile->m_sparse, record.path, m_ullOffset + m_buffer.size(), m_ptrFile->m_ullRecords);
    if (m_ptrFile->m_bWithSeq)
        AppendCoded(record.seq, record.kind, record.path, record.info);
    else
    {
        record.AppendLine(m_buffer);
        m_buffer.push_back('\n');
    }
    return Added();
}

CZuError CPathCacheSortedFile::CWriter::AddRunRecord(std::string_view path, std::string_view runRecord)
{
    if (!m_ptrFile || !m_ptrFile->m_bWithSeq)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "The dir-change run is not open");
    AddSparseEntry(m_ptrFile->m_sparse, path, m_ullOffset + m_buffer.size(), m_ptrFile->m_ullRecords);
    // The record in memory holds its whole path (CPathCacheRecord's run form); the file's is
    // front-coded.
    const size_t infoStart = CPathCacheRecord::kRunSizeBytes + CPathCacheRecord::kRunMinBody + path.size();
    AppendCoded(CPathCacheRecord::RunRecordSeq(runRecord.data()), runRecord[CPathCacheRecord::kRunSizeBytes + 8], path,
                runRecord.substr(infoStart));
    return Added();
}

void CPathCacheSortedFile::CWriter::AppendCoded(uint64_t seq, char kind, std::string_view path, std::string_view info)
{
    const size_t limit = std::min(path.size(), m_strLast.size());
    const size_t shared = SharedBytes(path.data(), m_strLast.data(), limit);
    const uint32_t sharedSize = uint32_t(shared);
    const uint32_t restSize = uint32_t(path.size() - shared);
    const uint32_t bodySize = uint32_t(kCodedMinBody + restSize + info.size());
    char header[CPathCacheRecord::kRunSizeBytes + kCodedMinBody];
    memcpy(header, &bodySize, 4);
    memcpy(header + 4, &seq, 8);
    header[12] = kind;
    memcpy(header + 13, &sharedSize, 4);
    memcpy(header + 17, &restSize, 4);
    m_buffer.append(header, sizeof(header));
    m_buffer.append(path.data() + shared, restSize);
    m_buffer.append(info.data(), info.size());
    m_strLast.resize(shared);
    m_strLast.append(path.data() + shared, restSize);
}

CZuError CPathCacheSortedFile::CWriter::Added()
{
    ++m_ptrFile->m_ullRecords;
    if (m_buffer.size() >= kChunkBytes)
        return WriteBuffer();
    return CZuError::Success();
}

CZuError CPathCacheSortedFile::CWriter::WriteBuffer()
{
    size_t done = 0;
    while (done < m_buffer.size())
    {
        const ssize_t n = ::pwrite(m_ptrFile->m_fd.get(), m_buffer.data() + done, m_buffer.size() - done,
                                   off_t(m_ullOffset + done));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            const int err = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot write %s", m_ptrFile->m_strName.c_str());
        }
        done += size_t(n);
    }
    m_ullOffset += done;
    m_buffer.clear();
    return CZuError::Success();
}

CZuError CPathCacheSortedFile::CWriter::Finish(std::shared_ptr<CPathCacheSortedFile>& ptrFile)
{
    if (!m_ptrFile)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "The dir-change run is not open");
    CZuError error = WriteBuffer();
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrFile->m_ullSize = m_ullOffset;
    m_ptrFile->m_sparse.ShrinkToFit();
    ptrFile = m_ptrFile;
    m_ptrFile.reset();
    return CZuError::Success();
}
