/*
 * Builds, writes and reads back the lines of a removal report and its intent journal. For each
 * file WriteIntent comes first, reserving room and bringing the intent to disk; WriteFolder and
 * WriteMoved follow for a file moved aside, and WriteKept marks an intent that removed nothing.
 * WriteOutcome or WriteReportLine then adds the report line, which is not synced until Close; up
 * to then the synced intent still names the file. Builders and parsers come in pairs, so a format
 * change must be made on both sides.
 */
#include "Scan/Brindle/CArchiveDeleteRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Platform/HSM/CHsmAsideFolder.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
// These names and words are the format on disk: after a change, files left by earlier attempts of
// a job would no longer be found or parsed.
const char* const kLogPrefix = "backup_";
const char* const kLogSuffix = ".log";
const char* const kJournalPrefix = "intent_";
const char* const kJournalSuffix = ".journal";
const char* const kKeptWord = "kept";
const char* const kMovedWord = "moved";
const char* const kFolderWord = "folder";
const char* const kReportStart = "#report ";
// Room is reserved in the report a page at a time.
const off_t kReserveStep = 4096;

bool ParseUnsigned(const std::string& strText, uint64_t& ullValue)
{
    // The digit test comes first because strtoull itself accepts leading blanks and a sign, and
    // would turn "-1" into a huge number.
    if (strText.empty() || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoull reports overflow only through errno, so it is cleared first: "18446744073709551616"
    // (2^64) sets ERANGE and is refused.
    errno = 0;
    char* end = nullptr;
    ullValue = strtoull(strText.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool ParseCode(const std::string& strText, int& nCode)
{
    const bool bNegative = !strText.empty() && strText[0] == '-';
    uint64_t ullValue = 0;
    // The sign is cut off before the digits are parsed, so "-13" gives -13 and a lone "-" fails as
    // empty text. The limit of 2147483647 applies to both signs, which keeps the casts to int in
    // range.
    if (!ParseUnsigned(bNegative ? strText.substr(1) : strText, ullValue) || ullValue > 0x7FFFFFFFull)
        return false;
    nCode = bNegative ? -int(ullValue) : int(ullValue);
    return true;
}
}  // namespace

CArchiveDeleteRecord::CArchiveDeleteRecord() : m_llLogEnd(0), m_llReservedEnd(0) {}

CZuError CArchiveDeleteRecord::DeleteLogsOf(const std::string& strFolder, int64_t llJobId, std::list<std::string>& logs)
{
    // The underscore after the id keeps jobs apart: the prefix "backup_12_" does not match
    // "backup_123_1.log".
    const std::string strPrefix = kLogPrefix + std::to_string((long long)llJobId) + "_";
    const std::string strSuffix = kLogSuffix;
    std::list<std::string> candidates;
    // The pattern is only a first filter; it also lets through a name like "backup_12_3_old.log",
    // which the digit test below drops.
    CZuError error = FXFile::GetMatchingFiles(strFolder, strPrefix + "*" + strSuffix, candidates);
    if (error.IsError())
        return error.Push(FXLOC);
    // In attempt order: the tenth attempt's log comes after the second's, whatever the names' order.
    std::vector<std::pair<std::string, std::string>> numbered;
    for (const std::string& strPath : candidates)
    {
        const std::string strName = strPath.substr(strPath.rfind('/') + 1);
        const std::string strNumber =
            strName.size() > strPrefix.size() + strSuffix.size()
                ? strName.substr(strPrefix.size(), strName.size() - strPrefix.size() - strSuffix.size())
                : std::string();
        // Leading zeros are cut so that length can stand for magnitude: "007" becomes "7". For
        // "000" no other digit is found, and the min with size - 1 keeps the last zero, giving
        // "0".
        if (!strNumber.empty() && strNumber.find_first_not_of("0123456789") == std::string::npos)
            numbered.emplace_back(strNumber.substr(std::min(strNumber.find_first_not_of('0'), strNumber.size() - 1)), strPath);
        else
            LOG(3, "ignoring %s", strPath.c_str());
    }
    // A shorter number is smaller, and equal lengths compare as text, so "9" sorts before "10"
    // without a conversion that could overflow. Equal numbers such as "7" and "07" fall back to
    // the path, which keeps the order fixed.
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size()
                                                 : (a.first != b.first ? a.first < b.first : a.second < b.second);
    });
    // The logs are appended: what the caller's list already held stays in front.
    for (const auto& entry : numbered)
        logs.push_back(entry.second);
    return CZuError::Success();
}

CArchiveDeleteRecord::~CArchiveDeleteRecord()
{
    // A destructor cannot return the error, so a caller that needs to know whether the report
    // reached the disk must call Close itself.
    FXErrorUtil::Ignore(Close(), FXLOC, "a record still open here belongs to a consumer that failed already");
}

std::string CArchiveDeleteRecord::IntentJournalOf(const std::string& strDeleteLogPath)
{
    const size_t nSlash = strDeleteLogPath.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? std::string() : strDeleteLogPath.substr(0, nSlash + 1);
    const std::string strName = strDeleteLogPath.substr(strFolder.size());
    const std::string strPrefix = kLogPrefix;
    const std::string strSuffix = kLogSuffix;
    // Something must stand between prefix and suffix: "backup_12_3.log" becomes
    // "intent_12_3.journal", while "backup_.log" falls through and becomes "backup_.log.intent".
    if (strName.size() > strPrefix.size() + strSuffix.size() && strName.compare(0, strPrefix.size(), strPrefix) == 0 &&
        strName.compare(strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0)
        return strFolder + kJournalPrefix +
               strName.substr(strPrefix.size(), strName.size() - strPrefix.size() - strSuffix.size()) + kJournalSuffix;
    return strDeleteLogPath + ".intent";
}

std::string CArchiveDeleteRecord::OutcomeLine(const std::string& strPath, uint64_t ullSize, int nCode)
{
    return escapeFileName(strPath) + "|" + std::to_string(ullSize) + "|" + std::to_string(nCode) + "\n";
}

std::string CArchiveDeleteRecord::IntentLine(const SIntent& intent)
{
    // The order must match the indexes in ParseIntent: path, size, the identity fields, aside
    // name, file handle, folder handle.
    return escapeFileName(intent.strPath) + "|" + std::to_string(intent.ullSize) + "|" + intent.identity.Fields() + "|" +
           escapeFileName(intent.strAside) + "|" + intent.handle.Field() + "|" + intent.folderHandle.Field() + "\n";
}

std::string CArchiveDeleteRecord::IntentLine(const std::string& strPath, uint64_t ullSize, dev_t dev, ino_t ino)
{
    return escapeFileName(strPath) + "|" + std::to_string(ullSize) + "|" + std::to_string((unsigned long long)dev) + "|" +
           std::to_string((unsigned long long)ino) + "\n";
}

std::string CArchiveDeleteRecord::KeptLine(const SIntent& intent)
{
    return escapeFileName(intent.strPath) + "|" + kKeptWord + "|" + escapeFileName(intent.strAside) + "\n";
}

std::string CArchiveDeleteRecord::FolderLine(const SIntent& intent, const CArchiveFileHandle& asideFolder)
{
    return escapeFileName(intent.strPath) + "|" + kFolderWord + "|" + escapeFileName(intent.strAside) + "|" + asideFolder.Field() + "\n";
}

std::string CArchiveDeleteRecord::MovedLine(const SIntent& intent)
{
    return escapeFileName(intent.strPath) + "|" + kMovedWord + "|" + escapeFileName(intent.strAside) + "\n";
}

std::string CArchiveDeleteRecord::ReportStartLine(off_t llLength)
{
    return std::string(kReportStart) + std::to_string((long long)llLength) + "\n";
}

bool CArchiveDeleteRecord::ParseOutcome(const std::string& strLine, std::string& strPath, uint64_t& ullSize, int& nCode)
{
    const std::vector<std::string> fields = FXString::Split(strLine, "|");
    // Exactly three fields with numbers in the last two: a kept or moved line also has three, but
    // its word fails as a number. Size and code may already be changed when this returns false;
    // the path is not.
    if (fields.size() != 3 || fields[0].empty() || !ParseUnsigned(fields[1], ullSize) || !ParseCode(fields[2], nCode))
        return false;
    strPath = decodeFileName(fields[0]);
    return true;
}

bool CArchiveDeleteRecord::ParseIntent(const std::string& strLine, SIntent& intent)
{
    const std::vector<std::string> fields = FXString::Split(strLine, "|");
    // Clears what a reused object held, so a short old intent cannot inherit an aside name or
    // handles from the line parsed before it.
    intent = SIntent();
    const size_t nWithAside = 3 + CArchiveFileIdentity::kFieldCount;
    // The field count tells the forms apart. With the six identity fields, nWithAside is 9, so 4,
    // 9 and 11 fields are accepted; a line of 10, with only one handle, is refused.
    if ((fields.size() != 4 && fields.size() != nWithAside && fields.size() != nWithAside + 2) || fields[0].empty() ||
        !ParseUnsigned(fields[1], intent.ullSize))
        return false;
    if (fields.size() == 4)
    {
        uint64_t ullDev = 0;
        uint64_t ullIno = 0;
        if (!ParseUnsigned(fields[2], ullDev) || !ParseUnsigned(fields[3], ullIno))
            return false;
        intent.identity.dev = dev_t(ullDev);
        intent.identity.ino = ino_t(ullIno);
        intent.identity.bOnlyInode = true;
    }
    else
    {
        // Parse gets a pointer into the vector; the count checked above guarantees that
        // kFieldCount fields follow index 2.
        if (!CArchiveFileIdentity::Parse(&fields[2], intent.identity))
            return false;
        intent.strAside = decodeFileName(fields[nWithAside - 1]);
        // An intent with handles is of an agent that records the move into the private folder.
        intent.bRecordsMove = fields.size() == nWithAside + 2;
        if (intent.bRecordsMove &&
            (!CArchiveFileHandle::Parse(fields[nWithAside], intent.handle) ||
             !CArchiveFileHandle::Parse(fields[nWithAside + 1], intent.folderHandle)))
            return false;
        // No aside name (a removal that moved nothing aside), or one the removal makes: settling
        // gives only such a file its name back.
        if (!intent.strAside.empty() && !CHsmAsideFolder::IsName(intent.strAside))
            return false;
    }
    // Set last, so a refused line leaves the path empty even though other members may be filled.
    intent.strPath = decodeFileName(fields[0]);
    return true;
}

bool CArchiveDeleteRecord::ParseKept(const std::string& strLine, std::string& strPath, std::string& strAside)
{
    return ParseMark(strLine, kKeptWord, strPath, strAside);
}

bool CArchiveDeleteRecord::ParseFolder(const std::string& strLine, std::string& strPath, std::string& strAside,
                                       CArchiveFileHandle& asideFolder)
{
    // A path never holds the separator unencoded: the handle is the last field.
    const size_t nHandle = strLine.rfind('|');
    // ParseMark wants exactly three fields, so the handle is cut off first: "a|folder|b|h" is read
    // as "a|folder|b" and "h". The npos test must lead, because without a separator both substr
    // calls would take the whole line. When only the handle is bad, path and aside name are
    // already set, so use them only on true.
    return nHandle != std::string::npos && ParseMark(strLine.substr(0, nHandle), kFolderWord, strPath, strAside) &&
           CArchiveFileHandle::Parse(strLine.substr(nHandle + 1), asideFolder);
}

bool CArchiveDeleteRecord::ParseMoved(const std::string& strLine, std::string& strPath, std::string& strAside)
{
    return ParseMark(strLine, kMovedWord, strPath, strAside);
}

bool CArchiveDeleteRecord::ParseMark(const std::string& strLine, const char* strWord, std::string& strPath, std::string& strAside)
{
    const std::vector<std::string> fields = FXString::Split(strLine, "|");
    // The word in the second field is what separates folder, kept and moved lines, which otherwise
    // look alike here. An empty aside name is accepted, an empty path is not.
    if (fields.size() != 3 || fields[0].empty() || fields[1] != strWord)
        return false;
    strPath = decodeFileName(fields[0]);
    strAside = decodeFileName(fields[2]);
    return true;
}

bool CArchiveDeleteRecord::ParseReportStart(const std::string& strLine, off_t& llLength)
{
    const std::string strStart = kReportStart;
    uint64_t ullLength = 0;
    // The prefix test guards the substr after it: a line shorter than "#report " already fails to
    // compare equal. The upper limit keeps the length from turning negative in the signed off_t.
    if (strLine.compare(0, strStart.size(), strStart) != 0 || !ParseUnsigned(strLine.substr(strStart.size()), ullLength) ||
        ullLength > uint64_t(INT64_MAX))
        return false;
    llLength = off_t(ullLength);
    return true;
}

CZuError CArchiveDeleteRecord::AppendAll(int fd, const std::string& strText, const std::string& strPath)
{
    size_t nDone = 0;
    // write may take only part of the text, so the loop goes on from nDone until all of it is out.
    // On an error, what was written before it stays in the file as a partial line.
    while (nDone < strText.size())
    {
        const ssize_t n = write(fd, strText.data() + nDone, strText.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno and would otherwise loop forever, so it is reported as EIO.
        if (n <= 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, n < 0 ? errno : EIO, "write(%s) failed", strPath.c_str())
                .Advise(EAdvice::eItemWritten, {strPath});
        nDone += size_t(n);
    }
    return CZuError::Success();
}

CZuError CArchiveDeleteRecord::Open(const std::string& strDeleteLogPath)
{
    return OpenReport(strDeleteLogPath, IntentJournalOf(strDeleteLogPath));
}

CZuError CArchiveDeleteRecord::OpenReport(const std::string& strReportPath, const std::string& strJournalPath)
{
    // A record can be reused: the files of the previous report are synced and closed first, and a
    // failure there stops the new one from opening.
    CZuError error = Close();
    if (error.IsError())
        return error.Push(FXLOC);
    m_strLogPath = strReportPath;
    m_strJournalPath = strJournalPath;
    error = FXFile::OpenForAppend(m_strLogPath, m_log);
    if (error.IsError())
        return error.Push(FXLOC, "open(%s) failed", m_strLogPath.c_str());
    struct stat status;
    if (fstat(m_log.get(), &status) != 0)
    {
        // Saved before the reset, since closing the descriptor can overwrite errno.
        const int nErr = errno;
        m_log.reset();
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "fstat(%s) failed", m_strLogPath.c_str());
    }
    m_llLogEnd = status.st_size;
    // Equal to the end means nothing is reserved yet, so the first intent with a report line to
    // come asks for room.
    m_llReservedEnd = m_llLogEnd;
    // A report with lines of earlier attempts tells the journal where this attempt's lines start.
    error = CreateJournal(m_llLogEnd > 0 ? ReportStartLine(m_llLogEnd) : std::string());
    if (error.IsError())
    {
        // IsOpen looks at the report alone, so the report is closed again when there is no journal
        // to go with it.
        m_log.reset();
        return error;
    }
    return CZuError::Success();
}

CZuError CArchiveDeleteRecord::SyncFolderOf(const std::string& strPath)
{
    // The slash is kept so that "/a" gives "/" and not an empty name; a path without any slash
    // gives an empty string, for which "." is opened.
    const std::string strFolder = strPath.substr(0, strPath.rfind('/') + 1);
    auto_handle folder(open(strFolder.empty() ? "." : strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_valid() || fsync(folder.get()) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The folder of [%s] cannot be brought to disk", strPath.c_str());
    return CZuError::Success();
}

CZuError CArchiveDeleteRecord::CreateJournal(const std::string& strFirstText)
{
    // O_EXCL makes an existing journal an error (EEXIST), so the intents of another attempt are
    // never mixed with new ones.
    m_journal.reset(open(m_strJournalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640));
    if (!m_journal.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The intent journal [%s] cannot be created", m_strJournalPath.c_str());
    CZuError error = strFirstText.empty() ? CZuError::Success() : AppendToJournal(strFirstText);
    // The journal's name (and the report's) must last as long as what it will record.
    if (!error.IsError())
        error = SyncFolderOf(m_strJournalPath);
    if (error.IsError())
        m_journal.reset();
    return error;
}

CZuError CArchiveDeleteRecord::AppendToJournal(const std::string& strLine, bool bSync)
{
    CZuError error = AppendAll(m_journal.get(), strLine, m_strJournalPath);
    if (error.IsError())
        return error;
    // fdatasync covers the whole file, so a line appended earlier with bSync false reaches the
    // disk with the next synced one.
    if (bSync && fdatasync(m_journal.get()) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fdatasync(%s) failed", m_strJournalPath.c_str());
    return CZuError::Success();
}

CZuError CArchiveDeleteRecord::ReserveLogRoom(size_t nBytes)
{
    // m_llLogEnd moves only when a report line is written, so two intents in a row are checked
    // against the same room. Write the report line of one intent before the next intent, or the
    // reservation covers only one of them.
    if (m_llLogEnd + off_t(nBytes) <= m_llReservedEnd)
        return CZuError::Success();
    // Rounded up to whole steps: 100 bytes reserve 4096, and 5000 reserve 8192. With the end at
    // 10000, 100 bytes move the reserved end to 14096, and later lines that fit below it need no
    // further call.
    const off_t llLength = ((off_t(nBytes) + kReserveStep - 1) / kReserveStep) * kReserveStep;
    // Keeping the size matters because the report is opened for appending: if the file grew, the
    // next line would land after a stretch of zeros.
    if (fallocate(m_log.get(), FALLOC_FL_KEEP_SIZE, m_llLogEnd, llLength) == 0)
    {
        m_llReservedEnd = m_llLogEnd + llLength;
        return CZuError::Success();
    }
    // The reserved end of 2^62 makes the test at the top pass from now on, so the attempt and its
    // message are not repeated until OpenReport sets the value anew.
    if (errno == EOPNOTSUPP || errno == ENOSYS)
    {
        // The file system cannot reserve: the outcome line takes its chance, the intent covers it.
        m_llReservedEnd = off_t(1) << 62;
        LOG(3, "Room cannot be reserved in [%s]", m_strLogPath.c_str());
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorErrNo(FXLOC, errno, "No room for the next line of [%s]", m_strLogPath.c_str())
        .Advise(EAdvice::eItemWritten, {m_strLogPath});
}

CZuError CArchiveDeleteRecord::WriteIntent(const SIntent& intent, size_t nReportBytes)
{
    if (!m_journal.is_valid() || !m_log.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "The record [%s] is not open", m_strLogPath.c_str());
    // Done before anything goes into the journal, so a report without room leaves no intent
    // behind.
    CZuError error = ReserveLogRoom(nReportBytes);
    if (error.IsError())
        return error;
    const std::string strIntent = IntentLine(intent);
    // Room for the intent and the lines that may follow it (folder, moved, kept; none longer than
    // the intent), so that a full file system stops the removing before the intent, not after it.
    struct stat journal;
    // The journal's end is not tracked in a member as the report's is, so it is read anew for each
    // intent. An intent of 300 bytes then reserves 1200 from there, enough for itself and three
    // more lines.
    if (fstat(m_journal.get(), &journal) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The intent journal [%s] cannot be examined", m_strJournalPath.c_str());
    // A journal that cannot reserve (a file system without it, no regular file) takes its chance.
    if (fallocate(m_journal.get(), FALLOC_FL_KEEP_SIZE, journal.st_size, off_t(4 * strIntent.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != ENODEV)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "No room for the next lines of [%s]", m_strJournalPath.c_str());
    return AppendToJournal(strIntent);
}

CZuError CArchiveDeleteRecord::WriteKept(const SIntent& intent, bool bSync)
{
    if (!m_journal.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "The intent journal [%s] is not open", m_strJournalPath.c_str());
    return AppendToJournal(KeptLine(intent), bSync);
}

CZuError CArchiveDeleteRecord::WriteFolder(const SIntent& intent, const CArchiveFileHandle& asideFolder)
{
    if (!m_journal.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "The intent journal [%s] is not open", m_strJournalPath.c_str());
    // Must come before WriteMoved, whose sync also brings this line to disk.
    return AppendToJournal(FolderLine(intent, asideFolder), false);
}

CZuError CArchiveDeleteRecord::WriteMoved(const SIntent& intent)
{
    if (!m_journal.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "The intent journal [%s] is not open", m_strJournalPath.c_str());
    // On an error the file must not be unlinked: without this line on disk, recovery would take it
    // as not removed.
    return AppendToJournal(MovedLine(intent));
}

CZuError CArchiveDeleteRecord::WriteOutcome(const std::string& strPath, uint64_t ullSize, int nCode)
{
    return WriteReportLine(OutcomeLine(strPath, ullSize, nCode));
}

CZuError CArchiveDeleteRecord::WriteReportLine(const std::string& strLine)
{
    if (!m_log.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "The record [%s] is not open", m_strLogPath.c_str());
    CZuError error = AppendAll(m_log.get(), strLine, m_strLogPath);
    // What reached the file counts, also when the line was cut short.
    struct stat status;
    // The real size is taken because a failed write may leave part of a line: 40 of 100 bytes
    // after 1000 put the end at 1040. Reserved room does not show in st_size. Only if fstat fails
    // is the full line length assumed.
    m_llLogEnd = fstat(m_log.get(), &status) == 0 ? status.st_size : m_llLogEnd + off_t(strLine.size());
    return error;
}

CZuError CArchiveDeleteRecord::Close()
{
    CZuError first;
    // Both files are handled even if the first fails, so no descriptor stays open, and the first
    // error is the one returned. A file that is not open is skipped, which also covers a record
    // that was never opened.
    for (auto_handle* file : {&m_journal, &m_log})
    {
        if (!file->is_valid())
            continue;
        const std::string& strPath = file == &m_log ? m_strLogPath : m_strJournalPath;
        if (fdatasync(file->get()) != 0 && !first.IsError())
            first = FXErrorUtil::ErrorErrNo(FXLOC, errno, "fdatasync(%s) failed", strPath.c_str());
        if (file->close() != 0 && !first.IsError())
            first = FXErrorUtil::ErrorErrNo(FXLOC, errno, "close(%s) failed", strPath.c_str());
    }
    return first;
}
