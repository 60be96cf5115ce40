#include "Scan/CPhaseWorkFiles.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <list>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CFileLineReader.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
bool AtOrAfter(const struct timespec& when, const struct timespec& since)
{
    return when.tv_sec > since.tv_sec || (when.tv_sec == since.tv_sec && when.tv_nsec >= since.tv_nsec);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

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
        return FXErrorUtil::ErrorErrNo(FXLOC, EIO, "Reading [%s] failed", strPath.c_str());
    return CZuError::Success();
}

// The lines of one work file, counted in blocks (a summary of a large scan lists files of
// millions of lines), and whether it holds a NUL byte (a database, a record table).
CZuError CountLines(const std::string& strFolder, const std::string& strName, uint64_t& ullLines, bool& bBinary)
{
    std::string strPath = strFolder;
    FXPath::Append(strPath, strName, 0);
    auto_handle fd;
    struct stat status = {};
    CZuError error = FXFile::OpenForReading(strPath, FXFile::eReadCollectFile, fd, status);
    if (error.IsError())
        return error.Push(FXLOC);
    ullLines = 0;
    bBinary = false;
    std::vector<char> block(1 << 20);
    bool bOpenLine = false;
    for (;;)
    {
        const ssize_t nRead = ::read(fd.get(), block.data(), block.size());
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Reading [%s] failed", strPath.c_str());
        if (nRead == 0)
            break;
        const char* const pBegin = block.data();
        const char* const pEnd = pBegin + nRead;
        ullLines += static_cast<uint64_t>(std::count(pBegin, pEnd, '\n'));
        bBinary = bBinary || std::memchr(block.data(), '\0', static_cast<size_t>(nRead)) != nullptr;
        bOpenLine = pEnd[-1] != '\n';
    }
    // A last line without its line feed is a line.
    if (bOpenLine)
        ++ullLines;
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
        file.ullBytes = static_cast<uint64_t>(status.st_size);
        error = CountLines(strFolder, file.strName, file.ullLines, file.bBinary);
        // A file removed since it was listed was a temporary one: it is no work file.
        if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
            continue;
        if (error.IsError())
            return error.Push(FXLOC);
        files.push_back(file);
    }
    return CZuError::Success();
}

bool CPhaseWorkFiles::IsCollectFileName(const std::string& strName, const std::string& strBaseName)
{
    const size_t size = strBaseName.size();
    return !strBaseName.empty() && StartsWith(strName, strBaseName) && strName.size() > size + 4 &&
           strName.compare(strName.size() - 4, 4, ".qdf") == 0 &&
           strName.find_first_not_of("0123456789", size) == strName.size() - 4;
}

CZuError CPhaseWorkFiles::CountCollectItems(const std::string& strFolder,
                                            const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                            const std::string& strBaseName, int64_t& llItems)
{
    llItems = 0;
    for (const CScanPhaseSummary::SWorkFile& file : files)
    {
        if (!IsCollectFileName(file.strName, strBaseName))
            continue;
        CZuError error = ReadLines(strFolder, file.strName, [&llItems](const std::string& line) {
            std::string start, path;
            bool bHasSize = false;
            uint64_t ullSize = 0;
            // Markers ("??D", "?f?" ancestors) and "%...%" lines are no items.
            if (!line.empty() && line[0] != '?' && line[0] != '%' &&
                CCollectLineCodec::ParseItemLine(line, start, path, bHasSize, ullSize))
                ++llItems;
            return CZuError::Success();
        });
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CPhaseWorkFiles::CountDeletedLines(const std::string& strFolder,
                                            const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                            const std::string& strBaseName, int64_t& llDeleted)
{
    llDeleted = 0;
    for (const CScanPhaseSummary::SWorkFile& file : files)
    {
        if (!IsCollectFileName(file.strName, strBaseName))
            continue;
        CZuError error = ReadLines(strFolder, file.strName, [&llDeleted](const std::string& line) {
            if (line.compare(0, 3, "??d") == 0 || line.compare(0, 3, "??D") == 0)
                ++llDeleted;
            return CZuError::Success();
        });
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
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
