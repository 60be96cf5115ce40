#include "Scan/CPhaseWorkFiles.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <list>
#include <set>
#include <string_view>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CFileLineReader.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CFilterTerm.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
bool AtOrAfter(const struct timespec& when, const struct timespec& since)
{
    return when.tv_sec > since.tv_sec || (when.tv_sec == since.tv_sec && when.tv_nsec >= since.tv_nsec);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Reads the lines of one work file of the folder; every line goes to `take`.
template <typename TTake>
CZuError ReadLines(const std::string& strFolder, const std::string& strName, TTake take)
{
    std::string strPath = strFolder;
    FXPath::Append(strPath, strName, 0);
    CFileLineReader reader;
    CZuError error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
        return error.Push(FXLOC);
    std::string line;
    while (reader.Next(line))
    {
        error = take(line);
        if (error.IsError())
            return error.Push(FXLOC, "Line %llu of [%s]", (unsigned long long)reader.LineNumber(), strPath.c_str());
    }
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, reader.ReadErrNo(), "Reading [%s] failed", strPath.c_str());
    return CZuError::Success();
}

// The lines of the work files, and whether each holds a NUL byte (a database, a record table):
// counted in pieces read with pread on every core (a summary of a large scan lists an image and
// collect files of millions of lines, read after the walk while nothing else runs).
struct SCountedFile
{
    auto_handle fd;
    uint64_t ullSize = 0;
    uint64_t ullLines = 0;
    bool bBinary = false;
};

struct SCountPiece
{
    size_t nFile;
    uint64_t ullOffset;
    uint64_t ullLength;
    uint64_t ullLines;
    bool bBinary;
    CZuError error;
};

const uint64_t kCountPiece = CPhaseWorkFiles::kCountPiece;
const size_t kCountBlock = size_t(256) << 10; // per thread: the summary adds little to the peak

// Reads up to `size` bytes at `offset` into `nRead` (none past the end: a file cut short since it
// was opened ends there); the error when reading failed.
CZuError ReadAt(int fd, char* buffer, size_t size, uint64_t offset, size_t& nRead)
{
    for (;;)
    {
        const ssize_t n = ::pread(fd, buffer, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Reading failed");
        nRead = size_t(n);
        return CZuError::Success();
    }
}

// Runs `count(piece, block)` for every piece on the machine's cores (at most 8), each thread with
// a read block of its own.
template <typename TPiece, typename TCount>
CZuError CountPieces(std::vector<TPiece>& pieces, TCount count)
{
    std::atomic<size_t> next(0);
    const int nThreads = int(std::min<size_t>(size_t(CScanThreads::CoreThreads(8)), std::max<size_t>(pieces.size(), 1)));
    return CScanThreads::Run(
        nThreads,
        [&] {
            std::vector<char> block(kCountBlock);
            for (size_t i; (i = next.fetch_add(1)) < pieces.size();)
                count(pieces[i], block);
        },
        [](const CZuError&) {});
}

void CountPiece(const std::vector<SCountedFile>& files, SCountPiece& piece, std::vector<char>& block)
{
    const int fd = files[piece.nFile].fd.get();
    uint64_t ullDone = 0;
    while (ullDone < piece.ullLength)
    {
        const size_t nWant = size_t(std::min<uint64_t>(block.size(), piece.ullLength - ullDone));
        size_t nRead = 0;
        piece.error = ReadAt(fd, block.data(), nWant, piece.ullOffset + ullDone, nRead);
        if (piece.error.IsError())
            return;
        if (nRead == 0)
            return; // cut short since it was opened: what is there is counted
        piece.ullLines += static_cast<uint64_t>(std::count(block.data(), block.data() + nRead, '\n'));
        piece.bBinary = piece.bBinary || std::memchr(block.data(), '\0', nRead) != nullptr;
        ullDone += nRead;
    }
}

CZuError CountLines(std::vector<SCountedFile>& files, const std::vector<std::string>& names)
{
    std::vector<SCountPiece> pieces;
    for (size_t i = 0; i < files.size(); ++i)
        for (uint64_t ullOffset = 0; ullOffset < files[i].ullSize; ullOffset += kCountPiece)
            pieces.push_back(SCountPiece{i, ullOffset, std::min(kCountPiece, files[i].ullSize - ullOffset), 0, false,
                                         CZuError::Success()});
    CZuError ran = CountPieces(pieces, [&](SCountPiece& piece, std::vector<char>& block) { CountPiece(files, piece, block); });
    if (ran.IsError())
        return ran.Push(FXLOC, "Counting the lines of the work files failed");
    for (const SCountPiece& piece : pieces)
    {
        if (piece.error.IsError())
            return CZuError(piece.error).Push(FXLOC, "Counting the lines of [%s]", names[piece.nFile].c_str());
        files[piece.nFile].ullLines += piece.ullLines;
        files[piece.nFile].bBinary = files[piece.nFile].bBinary || piece.bBinary;
    }
    // A last line without its line feed is a line.
    for (SCountedFile& file : files)
    {
        char last = '\n';
        if (file.ullSize > 0 && ::pread(file.fd.get(), &last, 1, off_t(file.ullSize - 1)) == 1 && last != '\n')
            ++file.ullLines;
    }
    return CZuError::Success();
}

bool ParseNumber(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}
}  // namespace

timespec CPhaseWorkFiles::Now()
{
    struct timespec now = {0, 0};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

CZuError CPhaseWorkFiles::List(const std::string& strFolder, const timespec& since,
                               std::vector<CScanPhaseSummary::SWorkFile>& files)
{
    files.clear();
    std::list<std::string> paths;
    CZuError error = FXFile::GetMatchingFiles(strFolder, "*", paths);
    if (error.IsError())
        return error.Push(FXLOC);
    // Counted in batches of files held open at once.
    const size_t kOpenAtOnce = 64;
    std::vector<SCountedFile> counted;
    std::vector<std::string> names;
    auto countBatch = [&]() -> CZuError {
        CZuError counting = CountLines(counted, names);
        if (counting.IsError())
            return counting.Push(FXLOC);
        const size_t nFirst = files.size() - counted.size();
        for (size_t i = 0; i < counted.size(); ++i)
        {
            files[nFirst + i].ullLines = counted[i].ullLines;
            files[nFirst + i].bBinary = counted[i].bBinary;
        }
        counted.clear();
        names.clear();
        return CZuError::Success();
    };
    for (const std::string& strPath : paths)
    {
        struct stat status = {};
        if (::lstat(strPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !AtOrAfter(status.st_mtim, since))
            continue;
        CScanPhaseSummary::SWorkFile file;
        file.strName = strPath.substr(strPath.find_last_of('/') + 1);
        // A writer's temporary file is no work file: it goes once its writer is done.
        if (CAtomicFileWriter::IsTemporaryName(file.strName))
            continue;
        SCountedFile count;
        struct stat opened = {};
        error = FXFile::OpenForReading(strPath, FXFile::eReadCollectFile, count.fd, opened);
        // A file removed since it was listed was a temporary one: it is no work file.
        if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            continue;
        if (error.IsError())
            return error.Push(FXLOC);
        file.ullBytes = static_cast<uint64_t>(status.st_size);
        count.ullSize = static_cast<uint64_t>(opened.st_size);
        files.push_back(file);
        counted.push_back(std::move(count));
        names.push_back(strPath);
        if (counted.size() == kOpenAtOnce && (error = countBatch()).IsError())
            return error.Push(FXLOC);
    }
    error = countBatch();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

bool CPhaseWorkFiles::IsCollectFileName(const std::string& strName, const std::string& strBaseName)
{
    const size_t size = strBaseName.size();
    return !strBaseName.empty() && StartsWith(strName, strBaseName) && strName.size() > size + 4 &&
           strName.compare(strName.size() - 4, 4, ".qdf") == 0 &&
           strName.find_first_not_of("0123456789", size) == strName.size() - 4;
}

CZuError CPhaseWorkFiles::CountExtents(const std::string& strFolder,
                                      const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                      const std::string& strPrefix, int64_t& llExtents, uint64_t& ullBytes)
{
    llExtents = 0;
    ullBytes = 0;
    for (const CScanPhaseSummary::SWorkFile& file : files)
    {
        if (!StartsWith(file.strName, strPrefix))
            continue;
        CZuError error = ReadLines(strFolder, file.strName, [&](const std::string& line) {
            if (!StartsWith(line, "E "))
                return CZuError::Success();
            const size_t blank = line.find(' ', 2);
            uint64_t ullOffset = 0, ullLength = 0;
            if (blank == std::string::npos || !ParseNumber(line.substr(2, blank - 2), ullOffset) ||
                !ParseNumber(line.substr(blank + 1), ullLength))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed extent line [%s]", line.c_str());
            ++llExtents;
            ullBytes += ullLength;
            return CZuError::Success();
        });
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

namespace
{
// Whether the decoded folder is the content root or lies below it.
bool IsWithin(const std::string& folder, const std::string& root)
{
    if (root == "/")
        return true;
    return folder.compare(0, root.size(), root) == 0 && (folder.size() == root.size() || folder[root.size()] == '/');
}

// A content store's record: "<logical path>|<GUID>|<flags>|<physical file>|<size>".
bool SplitStoreRecord(std::string_view line, std::vector<std::string>& fields)
{
    fields.clear();
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string_view::npos; start = bar + 1)
        fields.emplace_back(line.substr(start, bar - start));
    fields.emplace_back(line.substr(start));
    return fields.size() == 5 && !fields[0].empty();
}

// The lines of one piece of a collect file: those that begin in [ullOffset, ullOffset +
// ullLength). A line that begins in the piece is read to its end, past the piece if need be; the
// pieces of a file together count each of its lines once.
struct SCollectPiece
{
    int fd;
    size_t nFile;
    uint64_t ullOffset;
    uint64_t ullLength;
    CPhaseWorkFiles::SCollectCounts counts;
    std::set<std::string> storeFolders;
    CZuError error;
};

class CCollectLineCounter
{
public:
    explicit CCollectLineCounter(const std::vector<std::string>& roots) : m_roots(roots) {}

    void Take(std::string_view line, SCollectPiece& piece)
    {
        CPhaseWorkFiles::SCollectCounts& counts = piece.counts;
        if (line.empty())
            return;
        switch (line[0])
        {
        case '*':
            ++counts.llItems;
            break;
        case '#':
            if (line.size() > 2 && line[1] == ' ' && line[2] >= '0' && line[2] <= '9')
                ++counts.llItems;
            break;
        case '?':
            if (StartsWith(line, "??d") || StartsWith(line, "??D"))
                ++counts.llDeleted;
            else if (StartsWith(line, "?f?"))
            {
                m_decoded.clear();
                CCollectLineCodec::Decode(line.substr(3), m_decoded);
                bool bWithin = false;
                for (const std::string& root : m_roots)
                    bWithin = bWithin || IsWithin(m_decoded, root);
                ++(bWithin ? counts.ullAncestorsWithin : counts.ullAncestorsAbove);
            }
            break;
        case '%':
            break;
        default:
            if (SplitStoreRecord(line, m_fields))
            {
                ++counts.llStoreRecords;
                if (m_fields[2] == "-1")
                    piece.storeFolders.insert(m_fields[0]);
                else
                    ++counts.llItems;
            }
            break;
        }
    }

    void Count(SCollectPiece& piece, std::vector<char>& block)
    {
        const uint64_t ullEnd = piece.ullOffset + piece.ullLength;
        uint64_t ullAt = piece.ullOffset;
        // A piece that begins inside a line leaves that line to the piece it began in.
        bool bSkipping = false;
        if (ullAt > 0)
        {
            char before = '\n';
            size_t nRead = 0;
            if ((piece.error = ReadAt(piece.fd, &before, 1, ullAt - 1, nRead)).IsError())
                return;
            bSkipping = nRead == 1 && before != '\n';
        }
        std::string pending;  // the start of a line that runs on into the next block
        uint64_t ullLineStart = ullAt;
        while (bSkipping || ullLineStart < ullEnd)
        {
            size_t nRead = 0;
            if ((piece.error = ReadAt(piece.fd, block.data(), block.size(), ullAt, nRead)).IsError())
                return;
            if (nRead == 0)
            {
                // The end of the file: a last line without its line feed is a line.
                if (!bSkipping && !pending.empty())
                    Take(pending, piece);
                return;
            }
            const char* p = block.data();
            const char* const pEnd = p + nRead;
            while (p < pEnd && (bSkipping || ullLineStart < ullEnd))
            {
                const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(pEnd - p)));
                if (!lf)
                {
                    if (!bSkipping)
                        pending.append(p, size_t(pEnd - p));
                    break;
                }
                if (bSkipping)
                    bSkipping = false;
                else if (pending.empty())
                    Take(std::string_view(p, size_t(lf - p)), piece);
                else
                {
                    pending.append(p, size_t(lf - p));
                    Take(pending, piece);
                    pending.clear();
                }
                ullLineStart = ullAt + uint64_t(lf + 1 - block.data());
                p = lf + 1;
            }
            ullAt += nRead;
        }
    }

private:
    const std::vector<std::string>& m_roots;
    std::string m_decoded;
    std::vector<std::string> m_fields;
};
}  // namespace

CZuError CPhaseWorkFiles::CountCollectFiles(const std::string& strFolder,
                                            const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                            const std::vector<std::string>& vecBaseNames,
                                            const std::vector<std::string>& vecContentRoots, SCollectCounts& counts)
{
    counts = SCollectCounts();
    // Each collect file is opened through the safe-open path and read in pieces on every core (a
    // large scan's collect files hold millions of lines, read after the walk while nothing else runs).
    std::vector<auto_handle> fds;
    std::vector<std::string> paths;
    std::vector<SCollectPiece> pieces;
    for (const CScanPhaseSummary::SWorkFile& file : files)
    {
        bool bCollect = false;
        for (const std::string& strBase : vecBaseNames)
            bCollect = bCollect || IsCollectFileName(file.strName, strBase);
        if (!bCollect)
            continue;
        ++counts.nFiles;
        std::string strPath = strFolder;
        FXPath::Append(strPath, file.strName, 0);
        auto_handle fd;
        struct stat opened = {};
        CZuError error = FXFile::OpenForReading(strPath, FXFile::eReadCollectFile, fd, opened);
        if (error.IsError())
            return error.Push(FXLOC);
        const uint64_t ullSize = uint64_t(opened.st_size);
        for (uint64_t ullOffset = 0; ullOffset < ullSize; ullOffset += kCountPiece)
            pieces.push_back(SCollectPiece{fd.get(), fds.size(), ullOffset, std::min(kCountPiece, ullSize - ullOffset),
                                           SCollectCounts(), {}, CZuError::Success()});
        fds.push_back(std::move(fd));
        paths.push_back(strPath);
    }
    CZuError ran = CountPieces(pieces, [&](SCollectPiece& piece, std::vector<char>& block) {
        CCollectLineCounter(vecContentRoots).Count(piece, block);
    });
    if (ran.IsError())
        return ran.Push(FXLOC, "Counting the items of the collect files failed");
    std::set<std::string> storeFolders;
    for (SCollectPiece& piece : pieces)
    {
        if (piece.error.IsError())
            return CZuError(piece.error).Push(FXLOC, "Reading [%s] failed", paths[piece.nFile].c_str());
        counts.llItems += piece.counts.llItems;
        counts.llDeleted += piece.counts.llDeleted;
        counts.ullAncestorsAbove += piece.counts.ullAncestorsAbove;
        counts.ullAncestorsWithin += piece.counts.ullAncestorsWithin;
        counts.llStoreRecords += piece.counts.llStoreRecords;
        storeFolders.insert(piece.storeFolders.begin(), piece.storeFolders.end());
    }
    counts.ullStoreFolders = storeFolders.size();
    return CZuError::Success();
}

std::string CPhaseWorkFiles::ContentRootOf(const std::string& strEntry)
{
    // A content pattern (an entry with pattern characters that names no path, as the scan reads
    // it) counts from its fixed leading folder.
    std::string root = strEntry;
    std::string pattern;
    struct stat named;
    if (CFilterTerm::IsWildcardItem(strEntry) && ::lstat(strEntry.c_str(), &named) != 0 &&
        CWorkUnitManager::ContentPatternRoot(strEntry + CFilterTerm::kContentWildcardMarker, root, pattern).IsError())
        root = strEntry;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

CZuError CPhaseWorkFiles::ContentRoots(const std::string& strFolder, const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                       std::vector<std::string>& vecRoots, bool& bKnown)
{
    vecRoots.clear();
    bKnown = false;
    for (const CScanPhaseSummary::SWorkFile& file : files)
    {
        if (file.strName != "FilterTot.qdf")
            continue;
        bool bInContent = false;
        CZuError error = ReadLines(strFolder, file.strName, [&](const std::string& line) {
            if (line == "SCDIRNAMES")
                bInContent = true;
            else if (line == "SCNODIRS")
                bInContent = false;
            else if (bInContent && !line.empty())
            {
                vecRoots.push_back(ContentRootOf(line));
            }
            return CZuError::Success();
        });
        if (error.IsError())
            return error.Push(FXLOC);
        bKnown = true;
        return CZuError::Success();
    }
    return CZuError::Success();
}
