/*
 * Keeps a text list of file and folder entries and builds such entries from the disk. Capture
 * walks the given paths into a vector, Save checks and formats that vector into one string and
 * replaces the list file, and Read streams the file back through ParseLine to a visitor.
 * FormatLine and ParseLine mirror each other field by field, so a change to one needs the same
 * change in the other. The methods share no state; what passes between them is the entry and the
 * file.
 */
#include "Platform/TrueUp/CTrueUpIndexList.h"

#include <unistd.h>

#include <cerrno>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
const char* const kHeader = "#skerro-trueup-index 1";

// The next blank-ended field of the line as a whole decimal number (signed: one leading "-").
bool NextNumber(const std::string& line, size_t& pos, bool bSigned, int64_t& signedValue, uint64_t& unsignedValue)
{
    size_t end = line.find(' ', pos);
    if (end == std::string::npos || end == pos)
        return false;
    const std::string text = line.substr(pos, end - pos);
    pos = end + 1;
    return bSigned ? FXString::ParseSignedDecimal(text, signedValue) : FXString::ParseDecimal(text, unsignedValue);
}

void AddItem(const CItemPtr& ptrItem, std::vector<CTrueUpIndexList::SEntry>& entries)
{
    CTrueUpIndexList::SEntry entry;
    // The entry stores the source name, while Capture descends by the local name; the two getters
    // are not interchangeable here.
    entry.strPath = ptrItem->GetSourceFullyQualifiedItemName();
    entry.bFolder = ptrItem->IsFolder();
    entry.ullSize = entry.bFolder ? 0 : ptrItem->GetFileSize();
    entry.tsLastWrite = ptrItem->GetLastWriteTime();
    entry.tsLastChange = ptrItem->GetLastChangeTime();
    entry.bOffline = ptrItem->IsOffline();
    entries.push_back(entry);
}
} // namespace

std::string CTrueUpIndexList::FileOf(uint64_t ullRealmsetId, uint64_t ullSubclientId)
{
    return CAgentHome::ServerDirectory() + "/index/" + std::to_string(ullRealmsetId) + "_" +
           std::to_string(ullSubclientId) + ".lst";
}

const char* CTrueUpIndexList::EntryProblem(const SEntry& entry)
{
    if (entry.strPath.empty() || entry.strPath[0] != '/')
        return "its path is not absolute";
    return nullptr;
}

std::string CTrueUpIndexList::FormatLine(const SEntry& entry)
{
    // The blank after the offline digit is required, since NextNumber rejects a field without one.
    // A 120-byte file with ticks 5 and 7 that is not offline gives "f 120 5 7 0 " and then the
    // encoded path.
    return FXErrorUtil::Format("%c %llu %lld %lld %d ", entry.bFolder ? 'd' : 'f', (unsigned long long)entry.ullSize,
                               (long long)entry.tsLastWrite.AsSystemTime(), (long long)entry.tsLastChange.AsSystemTime(),
                               entry.bOffline ? 1 : 0) +
           escapeFileName(entry.strPath);
}

bool CTrueUpIndexList::ParseLine(const std::string& strLine, SEntry& entry)
{
    // The length check comes first because the line is indexed at 0 and 1 and the first number is
    // looked for at 2.
    if (strLine.size() < 3 || (strLine[0] != 'f' && strLine[0] != 'd') || strLine[1] != ' ')
        return false;
    // Parsing fills a local entry, so the caller's entry is unchanged when the line is refused.
    SEntry parsed;
    parsed.bFolder = strLine[0] == 'd';
    size_t pos = 2;
    int64_t write = 0, change = 0, unusedSigned = 0;
    uint64_t offline = 0, unusedUnsigned = 0;
    if (!NextNumber(strLine, pos, false, unusedSigned, parsed.ullSize) ||
        !NextNumber(strLine, pos, true, write, unusedUnsigned) || !NextNumber(strLine, pos, true, change, unusedUnsigned) ||
        !NextNumber(strLine, pos, false, unusedSigned, offline) || offline > 1)
        return false;
    parsed.tsLastWrite = CTimeStamp(write);
    parsed.tsLastChange = CTimeStamp(change);
    parsed.bOffline = offline == 1;
    // The path is the whole rest of the line, so a blank inside it does not end it.
    parsed.strPath = decodeFileName(strLine.substr(pos));
    if (EntryProblem(parsed))
        return false;
    entry = parsed;
    return true;
}

CZuError CTrueUpIndexList::Save(const std::string& strPath, const std::vector<SEntry>& entries)
{
    std::string text = std::string(kHeader) + "\n";
    for (const SEntry& entry : entries)
    {
        // The check runs while the text is still in memory, before the folder or the file is
        // touched, so a refused entry leaves an existing list as it was.
        if (const char* pszWhy = EntryProblem(entry))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The index list [%s] cannot hold the entry [%s]: %s", strPath.c_str(),
                                           escapeFileName(entry.strPath).c_str(), pszWhy);
        text += FormatLine(entry) + "\n";
    }
    const size_t slash = strPath.rfind('/');
    // A bare file name, or one directly under "/", has no folder to make.
    if (slash != std::string::npos && slash > 0)
    {
        CZuError error = CAgentHome::EnsureFolder(strPath.substr(0, slash));
        if (error.IsError())
            return error.Push(FXLOC);
    }
    CZuError error = CAtomicFileWriter::WriteWholeFile(strPath, text, 0640);
    if (error.IsError())
        return error.Push(FXLOC);  // the cause names the file
    return CZuError::Success();
}

CZuError CTrueUpIndexList::Read(const std::string& strPath, const std::function<CZuError(const SEntry&)>& visitor)
{
    auto_handle file;
    struct stat status;
    CZuError error = FXFile::OpenForReading(strPath, FXFile::eReadCollectFile, file, status);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot open the index list [%s]", strPath.c_str());
    // Holds the start of a line whose end has not been read yet, as when one chunk ends in "f 1"
    // and the next begins with "20 5".
    std::string pending;
    std::vector<char> chunk(1 << 16);
    uint64_t ullLine = 0;
    auto handleLine = [&](const std::string& line) -> CZuError {
        // Comment and empty lines are counted too, so the number in the error matches the line in
        // the file.
        ++ullLine;
        if (line.empty() || line[0] == '#')
            return CZuError::Success();
        SEntry entry;
        if (!ParseLine(line, entry))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Malformed line %llu of the index list [%s]",
                                           (unsigned long long)ullLine, strPath.c_str());
        return visitor(entry);
    };
    for (;;)
    {
        ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
        // A read broken off by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            // errno is copied at once because later calls may change it.
            int err = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot read the index list [%s]", strPath.c_str());
        }
        if (n == 0)
            break;
        pending.append(chunk.data(), size_t(n));
        size_t start = 0;
        for (size_t newline = pending.find('\n'); newline != std::string::npos; newline = pending.find('\n', start))
        {
            error = handleLine(pending.substr(start, newline - start));
            if (error.IsError())
                return error;
            start = newline + 1;
        }
        // Finished lines are dropped once per chunk rather than one by one; what stays is the
        // unfinished tail.
        pending.erase(0, start);
    }
    // A last line without a newline is still an entry and goes the same way as the others.
    if (!pending.empty())
        return handleLine(pending);
    return CZuError::Success();
}

CZuError CTrueUpIndexList::Capture(const std::list<std::string>& paths, std::vector<SEntry>& entries,
                                   std::vector<std::string>* missing)
{
    CBasicPathEnumerator enumerator;
    // Folders wait on this stack instead of being entered at once, so only one search is open at a
    // time. The last one pushed is listed first, so the entries come in no sorted order.
    std::vector<std::string> folders;
    for (const std::string& path : paths)
    {
        CItemPtr ptrItem;
        CZuError error = enumerator.GetItemByPath(path, std::string(), ptrItem);
        // ENOTDIR counts as missing as well: a parent in the path exists but is not a folder.
        if (error.IsError() && missing &&
            (FXErrorUtil::IsErrNo(error, ENOENT) || FXErrorUtil::IsErrNo(error, ENOTDIR)))
        {
            missing->push_back(path);
            continue;
        }
        if (error.IsError())
            return error.Push(FXLOC);  // the cause names the path
        AddItem(ptrItem, entries);
        if (ptrItem->IsFolder())
            folders.push_back(ptrItem->GetLocalFullyQualifiedItemName());
    }
    while (!folders.empty())
    {
        const std::string folder = folders.back();
        folders.pop_back();
        CItemPtr ptrFolder, ptrEntry;
        CZuError error = enumerator.FindFirst(folder, ptrFolder, ptrEntry);
        while (!error.IsError() && ptrEntry)
        {
            // One unreadable item ends the whole capture. Its code and path are copied before the
            // search is closed, and entries keeps what was added so far.
            if (ptrEntry->GetErrorCode() != 0)
            {
                const int err = ptrEntry->GetErrorCode();
                const std::string path = ptrEntry->GetLocalFullyQualifiedItemName();
                enumerator.FindClose();
                return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot record [%s]", path.c_str());
            }
            AddItem(ptrEntry, entries);
            if (ptrEntry->IsFolder())
                folders.push_back(ptrEntry->GetLocalFullyQualifiedItemName());
            error = enumerator.FindNext(ptrEntry);
        }
        enumerator.FindClose();
        // The normal end of a folder arrives as kNoMoreFiles and must not be passed on as a
        // failure.
        if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kNoMoreFiles))
            return error.Push(FXLOC);  // the cause names the folder
    }
    return CZuError::Success();
}
