#include "Scan/Brindle/CArchiveDeleteRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
const char* const kLogPrefix = "backup_";
const char* const kLogSuffix = ".log";
const char* const kJournalPrefix = "intent_";
const char* const kJournalSuffix = ".journal";
// Room is reserved in the delete log a page at a time.
const off_t kReserveStep = 4096;

bool ParseUnsigned(const std::string& strText, uint64_t& ullValue)
{
    if (strText.empty() || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    char* end = nullptr;
    ullValue = strtoull(strText.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

bool ParseCode(const std::string& strText, int& nCode)
{
    const bool bNegative = !strText.empty() && strText[0] == '-';
    uint64_t ullValue = 0;
    if (!ParseUnsigned(bNegative ? strText.substr(1) : strText, ullValue) || ullValue > 0x7FFFFFFFull)
        return false;
    nCode = bNegative ? -int(ullValue) : int(ullValue);
    return true;
}
}  // namespace

CArchiveDeleteRecord::CArchiveDeleteRecord() : m_llLogEnd(0), m_llReservedEnd(0) {}

CZuError CArchiveDeleteRecord::DeleteLogsOf(const std::string& strFolder, int64_t llJobId, std::list<std::string>& logs)
{
    const std::string strPrefix = kLogPrefix + std::to_string((long long)llJobId) + "_";
    const std::string strSuffix = kLogSuffix;
    std::list<std::string> candidates;
    CZuError error = FXFile::GetMatchingFiles(strFolder, strPrefix + "*" + strSuffix, candidates);
    if (error.IsError())
        return error.Push(FXLOC);
    candidates.sort();
    for (const std::string& strPath : candidates)
    {
        const std::string strName = strPath.substr(strPath.rfind('/') + 1);
        const std::string strNumber =
            strName.size() > strPrefix.size() + strSuffix.size()
                ? strName.substr(strPrefix.size(), strName.size() - strPrefix.size() - strSuffix.size())
                : std::string();
        if (!strNumber.empty() && strNumber.find_first_not_of("0123456789") == std::string::npos)
            logs.push_back(strPath);
        else
            LOG(3, "ignoring %s", strPath.c_str());
    }
    return CZuError::Success();
}

CArchiveDeleteRecord::~CArchiveDeleteRecord()
{
    FXErrorUtil::Ignore(Close(), FXLOC, "a record still open here belongs to a consumer that failed already");
}

std::string CArchiveDeleteRecord::IntentJournalOf(const std::string& strDeleteLogPath)
{
    const size_t nSlash = strDeleteLogPath.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? std::string() : strDeleteLogPath.substr(0, nSlash + 1);
    const std::string strName = strDeleteLogPath.substr(strFolder.size());
    const std::string strPrefix = kLogPrefix;
    const std::string strSuffix = kLogSuffix;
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

std::string CArchiveDeleteRecord::IntentLine(const std::string& strPath, uint64_t ullSize, dev_t dev, ino_t ino)
{
    return escapeFileName(strPath) + "|" + std::to_string(ullSize) + "|" + std::to_string((unsigned long long)dev) + "|" +
           std::to_string((unsigned long long)ino) + "\n";
}

bool CArchiveDeleteRecord::ParseOutcome(const std::string& strLine, std::string& strPath, uint64_t& ullSize, int& nCode)
{
    const std::vector<std::string> fields = FXString::Split(strLine, "|");
    if (fields.size() != 3 || fields[0].empty() || !ParseUnsigned(fields[1], ullSize) || !ParseCode(fields[2], nCode))
        return false;
    strPath = decodeFileName(fields[0]);
    return true;
}

bool CArchiveDeleteRecord::ParseIntent(const std::string& strLine, std::string& strPath, uint64_t& ullSize, dev_t& dev,
                                       ino_t& ino)
{
    const std::vector<std::string> fields = FXString::Split(strLine, "|");
    uint64_t ullDev = 0;
    uint64_t ullIno = 0;
    if (fields.size() != 4 || fields[0].empty() || !ParseUnsigned(fields[1], ullSize) || !ParseUnsigned(fields[2], ullDev) ||
        !ParseUnsigned(fields[3], ullIno))
        return false;
    strPath = decodeFileName(fields[0]);
    dev = dev_t(ullDev);
    ino = ino_t(ullIno);
    return true;
}

CZuError CArchiveDeleteRecord::AppendAll(int fd, const std::string& strText, const std::string& strPath)
{
    size_t nDone = 0;
    while (nDone < strText.size())
    {
        const ssize_t n = write(fd, strText.data() + nDone, strText.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, n < 0 ? errno : EIO, "write(%s) failed", strPath.c_str());
        nDone += size_t(n);
    }
    return CZuError::Success();
}

CZuError CArchiveDeleteRecord::Open(const std::string& strDeleteLogPath)
{
    CZuError error = Close();
    if (error.IsError())
        return error.Push(FXLOC);
    m_strLogPath = strDeleteLogPath;
    m_strJournalPath = IntentJournalOf(strDeleteLogPath);
    error = FXFile::OpenForAppend(m_strLogPath, m_log);
    if (error.IsError())
        return error.Push(FXLOC, "open(%s) failed", m_strLogPath.c_str());
    struct stat status;
    if (fstat(m_log.get(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fstat(%s) failed", m_strLogPath.c_str());
    m_llLogEnd = status.st_size;
    m_llReservedEnd = m_llLogEnd;
    m_journal.reset(open(m_strJournalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640));
    if (!m_journal.is_valid())
    {
        const int nErr = errno;
        m_log.reset();
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "The intent journal [%s] cannot be created", m_strJournalPath.c_str());
    }
    // The journal's name must last as long as what it will record.
    const std::string strFolder = m_strJournalPath.substr(0, m_strJournalPath.rfind('/') + 1);
    auto_handle folder(open(strFolder.empty() ? "." : strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_valid() || fsync(folder.get()) != 0)
    {
        const int nErr = errno;
        m_journal.reset();
        m_log.reset();
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "The folder of [%s] cannot be brought to disk", m_strJournalPath.c_str());
    }
    return CZuError::Success();
}

CZuError CArchiveDeleteRecord::ReserveLogRoom(size_t nBytes)
{
    if (m_llLogEnd + off_t(nBytes) <= m_llReservedEnd)
        return CZuError::Success();
    const off_t llLength = ((off_t(nBytes) + kReserveStep - 1) / kReserveStep) * kReserveStep;
    if (fallocate(m_log.get(), FALLOC_FL_KEEP_SIZE, m_llLogEnd, llLength) == 0)
    {
        m_llReservedEnd = m_llLogEnd + llLength;
        return CZuError::Success();
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS)
    {
        // The file system cannot reserve: the outcome line takes its chance, the intent covers it.
        m_llReservedEnd = off_t(1) << 62;
        LOG(3, "Room cannot be reserved in [%s]", m_strLogPath.c_str());
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorErrNo(FXLOC, errno, "No room for the next line of the delete log [%s]", m_strLogPath.c_str());
}

CZuError CArchiveDeleteRecord::WriteIntent(const std::string& strPath, uint64_t ullSize, dev_t dev, ino_t ino)
{
    if (!m_journal.is_valid() || !m_log.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "The delete log [%s] is not open", m_strLogPath.c_str());
    CZuError error = ReserveLogRoom(OutcomeLine(strPath, ullSize, -0x7FFFFFFF).size());
    if (error.IsError())
        return error;
    error = AppendAll(m_journal.get(), IntentLine(strPath, ullSize, dev, ino), m_strJournalPath);
    if (error.IsError())
        return error;
    if (fdatasync(m_journal.get()) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fdatasync(%s) failed", m_strJournalPath.c_str());
    return CZuError::Success();
}

CZuError CArchiveDeleteRecord::WriteOutcome(const std::string& strPath, uint64_t ullSize, int nCode)
{
    if (!m_log.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "The delete log [%s] is not open", m_strLogPath.c_str());
    const std::string strLine = OutcomeLine(strPath, ullSize, nCode);
    CZuError error = AppendAll(m_log.get(), strLine, m_strLogPath);
    // What reached the file counts, also when the line was cut short.
    struct stat status;
    m_llLogEnd = fstat(m_log.get(), &status) == 0 ? status.st_size : m_llLogEnd + off_t(strLine.size());
    return error;
}

CZuError CArchiveDeleteRecord::Close()
{
    CZuError first;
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
