/*
 * Keeps a text log of job manager calls, one line per call, in each job's folder. RecordCall asks
 * the job's script for the answer, then hands the finished line to Append, which makes the folder,
 * opens the file, removes an unfinished last line and writes, with a run header ahead of the first
 * line this process writes to that journal. One mutex covers appending, removal, the given command
 * line and the set of headed journals; the current job id is atomic instead. On the reading side
 * ReadAllLines feeds the filters for calls and headers, and SplitFields undoes the quoting.
 */
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobJournalRefusal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXLineEscape.h"
#include "Platform/Services/CServiceIdentity.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/JobManager/CJobScript.h"

namespace
{
// 0 stands for no current job. It is atomic because it is read and set without g_journalLock.
std::atomic<int64_t> g_currentJobId(0);
// Not recursive: Append holds it while RunHeader and CommandLineFields run, so neither of them may
// lock it again.
std::mutex g_journalLock;
// Journals that already hold this process's run header (guarded by g_journalLock).
std::set<std::string> g_headedJournals;
// The command line of the run when the host gave it (guarded by g_journalLock); else the
// process's own.
std::vector<std::string> g_commandLine;
// Kept apart from the vector, so that a command line given as empty still counts as given and the
// process's own is not read.
bool g_commandLineGiven = false;

// The process's command line, its arguments quoted, with the value of "-jt" (the job token)
// written as "*".
std::string CommandLineFields()
{
    std::vector<std::string> arguments = g_commandLine;
    if (!g_commandLineGiven)
    {
        std::string text;
        if (FXFile::ReadWholeFile("/proc/self/cmdline", text, size_t(1) << 20).IsError())
            return CJobJournal::Quote("?");
        // Each argument in this file ends with a NUL. The last one is dropped, or the split below
        // would add an empty argument at the end.
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
        size_t start = 0;
        // The test is <= so that an empty last argument is kept: "a", NUL, NUL loses one NUL
        // above, the first pass takes "a" and sets start to 2, which equals the size, and the
        // second pass adds "".
        while (start <= text.size())
        {
            size_t end = text.find('\0', start);
            if (end == std::string::npos)
                end = text.size();
            arguments.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    std::string fields;
    bool tokenNext = false;
    for (std::string argument : arguments)
    {
        if (tokenNext)
            argument = argument.empty() ? "" : "*";
        // Looks at the argument after masking, so a token whose own text is "-jt" is already "*"
        // here and does not cause the argument after it to be masked.
        tokenNext = argument == "-jt";
        if (!fields.empty())
            fields += ' ';
        fields += CJobJournal::Quote(argument);
    }
    return fields;
}

std::string RunHeader()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return std::string(CJobJournal::kRunHeader) + " " + CJobJournal::RunTime(now) + " " + std::to_string(getpid()) +
           " " + CommandLineFields();
}

bool IsRunHeader(const std::string& line)
{
    const size_t size = strlen(CJobJournal::kRunHeader);
    // The blank or the end of the line must follow directly: "#run" and "#run 2024" are headers,
    // "#runner" is not.
    return line.compare(0, size, CJobJournal::kRunHeader) == 0 && (line.size() == size || line[size] == ' ');
}

CZuError WriteAll(int fd, const std::string& text, const std::string& path)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0)
    {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the text, and the loop then goes on with the rest. A
        // return of 0 sets no errno, so it is reported as EIO instead of being tried again without
        // end.
        if (n <= 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, n < 0 ? errno : EIO, "Cannot write journal [%s]", path.c_str())
                .Advise(EAdvice::eItemWritten, {path});
        p += n;
        left -= size_t(n);
    }
    return CZuError::Success();
}
// A line cut short by an earlier run (its file system was full, or it was killed mid-write) ends
// the journal without its line feed; the call it records was not made. It is cut off before a new
// line is written, so that no line of this run completes it (the reader leaves it out too).
CZuError CutOffLineCutShort(int fd, const std::string& path)
{
    struct stat appending = {}, reading = {};
    if (::fstat(fd, &appending) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine journal [%s]", path.c_str()).Advise(EAdvice::eItemRead, {path});
    if (appending.st_size == 0)
        return CZuError::Success();
    // The last byte is read through a second descriptor, opened by name. O_NONBLOCK keeps the open
    // from waiting on a FIFO, and O_NOFOLLOW refuses a symbolic link as the last part of the path.
    auto_handle view(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!view.is_valid() || ::fstat(view.get(), &reading) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read journal [%s]", path.c_str()).Advise(EAdvice::eItemRead, {path});
    // Device and inode must match, because the name may lead to another file by now; the cut below
    // would then shorten one file by what was read from another.
    if (reading.st_dev != appending.st_dev || reading.st_ino != appending.st_ino)
        return FXErrorUtil::ErrorErrNo(FXLOC, EAGAIN, "The journal [%s] was replaced while it was written", path.c_str());
    char last = '\n';
    if (::pread(view.get(), &last, 1, appending.st_size - 1) != 1 || last == '\n')
        return CZuError::Success();
    std::string text;
    CZuError e = FXFile::ReadOpenFile(view.get(), text, FXFile::kMaxJobFileBytes);
    if (e.IsError())
        return e.Push(FXLOC, "The end of the journal [%s] cannot be read", path.c_str());
    // Keeps everything up to and including the last line feed: in "a\nbc" it is at 1, so the file
    // is cut to 2 bytes. With no line feed at all nothing is kept.
    const size_t end = text.rfind('\n');
    if (::ftruncate(fd, end == std::string::npos ? 0 : off_t(end + 1)) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The line cut short at the end of the journal [%s] cannot be removed",
                                       path.c_str());
    LOG(1, "The last line of the journal [%s] was cut short; it is removed (the call it records was not made)", path.c_str());
    return CZuError::Success();
}
} // namespace

void CJobJournal::SetCurrentJobId(int64_t jobId) { g_currentJobId.store(jobId); }

// Takes effect only for headers written afterwards, so it belongs before the first Append of the
// run; a journal that already has its header keeps the old text.
void CJobJournal::SetRunCommandLine(const std::vector<std::string>& commandLine)
{
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_commandLine = commandLine;
    g_commandLineGiven = true;
}
int64_t CJobJournal::GetCurrentJobId() { return g_currentJobId.load(); }

std::string CJobJournal::JournalFile(int64_t jobId) { return CAgentHome::JobDirectory(jobId) + "/journal.log"; }

CZuError CJobJournal::Append(int64_t jobId, const std::string& line)
{
    // Success, not an error, so that RecordCall does not take a call without a job for one that
    // could not be journaled.
    if (jobId <= 0)
        return CZuError::Success();
    std::string text = line;
    // One call is one line whatever its texts hold.
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    // Added after the loop, which would have blanked it. CutOffLineCutShort and ReadAllLines take
    // this line feed as the sign that the line is complete.
    text += '\n';
    CServiceIdentity serviceIdentity;
    std::lock_guard<std::mutex> guard(g_journalLock);
    // A symbolic link in place of the jobs folder or the job's folder is refused.
    CZuError e = CAgentHome::EnsureFolder(CAgentHome::JobDirectory(jobId));
    const std::string path = JournalFile(jobId);
    auto_handle fd;
    // From here on each step runs only while e is a success, and no step returns early, so the
    // cleanup and the logging further down are reached after a failure too.
    if (!e.IsError())
        e = FXFile::OpenForAppend(path, fd);
    if (!e.IsError())
        e = CutOffLineCutShort(fd.get(), path);
    // Each run of the job starts with one header line, so runs of the same job id can be told
    // apart; it goes out in the same write as the run's first line.
    const bool header = g_headedJournals.count(path) == 0;
    if (!e.IsError())
        e = WriteAll(fd.get(), header ? RunHeader() + "\n" + text : text, path);
    // A journal this run made that got nothing (its disk is full) is not left behind empty.
    struct stat opened = {}, named = {};
    // Removes the file only if it is still 0 bytes long and the name still leads to the very file
    // that was opened, so a file that has taken its place meanwhile is left alone.
    if (e.IsError() && fd.get() >= 0 && header && ::fstat(fd.get(), &opened) == 0 && opened.st_size == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev &&
        ::unlink(path.c_str()) != 0)
        LOG(-1, "The empty journal [%s] stays: %s", path.c_str(), std::strerror(errno));
    // Noted only after the whole write succeeded; after a failure the next Append writes the
    // header again.
    if (!e.IsError() && header)
        g_headedJournals.insert(path);
    // Some file systems report a failed write only at close, so its result counts as part of
    // writing the line.
    if (!e.IsError() && fd.close() != 0)
        e = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot write journal [%s]", path.c_str())
                .Advise(EAdvice::eItemWritten, {path});
    if (e.IsError())
    {
        e.Push(FXLOC, "Cannot journal job manager call of job %lld", (long long)jobId);
        LOG(-1, "%s", e.AsString(eErrorOutputText).c_str());
    }
    return e;
}

// The script is asked before anything is written, because its answer is part of the line: call
// "Stop" with fields "7" becomes "Stop 7 => false" when it is to fail. The output parameters may
// be null and are left untouched when the call succeeds.
bool CJobJournal::RecordCall(int64_t jobId, const std::string& call, const std::string& fields, uint32_t* error,
                             std::string* errorText, CZuError* cause)
{
    std::string line = fields.empty() ? call : call + " " + fields;
    uint32_t number = 0;
    std::string text;
    const bool fails = CJobScript::ShouldFail(jobId, call, number, text);
    if (fails)
    {
        line += " => false";
        if (error)
            *error = number;
        if (errorText)
            *errorText = text;
    }
    CZuError e = Append(jobId, line);
    // When the script already makes the call fail, its number and text stand even if the line
    // could not be written, and cause is not set.
    if (e.IsError() && !fails)
    {
        // A call the job manager cannot record did not reach it.
        if (error)
            *error = FXErrorUtil::IsErrNo(e) ? uint32_t(FXErrorUtil::GetErrNo(e)) : FXErrorUtil::GetWin32(e);
        if (errorText)
            *errorText = CJobJournalRefusal::Text(jobId, e);
        if (cause)
            *cause = e;
        return false;
    }
    return !fails;
}

// The quotes keep a text with blanks one field for SplitFields, and an empty text still gives a
// field, written as two quotes.
std::string CJobJournal::Quote(const std::string& text)
{
    std::string out = "\"";
    FXLineEscape::Append(out, text, "\"");
    out += '"';
    return out;
}

// Pads to eight digits, so 255 gives "0x000000ff"; those ten characters and the closing NUL fit
// the buffer for any 32-bit number.
std::string CJobJournal::Hex(uint32_t number)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08x", number);
    return text;
}

CZuError CJobJournal::ReadAllLines(int64_t jobId, std::vector<std::string>& lines)
{
    // Emptied first, so a caller never finds lines of an earlier read after a failure.
    lines.clear();
    if (jobId <= 0)
        return CZuError::Success();
    std::string text;
    CServiceIdentity serviceIdentity;
    CZuError e = FXFile::ReadWholeFile(JournalFile(jobId), text, FXFile::eReadJobFile);
    if (e.IsError())
        return FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound) ? CZuError::Success() : e;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            // A line is written whole with its line feed: one without was cut short (a full file
            // system), and the call it records was not made. It is no line of the journal.
            LOG(-1, "The last line of the journal of job %lld [%s] is cut short (no line feed at its end): it is left out",
                (long long)jobId, JournalFile(jobId).c_str());
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return CZuError::Success();
}

// Returns an empty list after a read error as well; a caller that must tell this from an empty
// journal needs ReadAllLines.
std::vector<std::string> CJobJournal::ReadLines(int64_t jobId)
{
    std::vector<std::string> all;
    CZuError e = ReadAllLines(jobId, all);
    if (e.IsError())
        LOG(-1, "Cannot read the journal of job %lld: %s", (long long)jobId, e.AsString(eErrorOutputText).c_str());
    std::vector<std::string> lines;
    for (std::string& line : all)
        if (!IsRunHeader(line))
            lines.push_back(std::move(line));
    return lines;
}

// The leading :: picks the function at the top of this source; without it the method would call
// itself.
bool CJobJournal::IsRunHeader(const std::string& line) { return ::IsRunHeader(line); }

std::string CJobJournal::RunTime(const struct timespec& when)
{
    struct tm utc;
    gmtime_r(&when.tv_sec, &utc);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0. The division cuts off and does not round, so
    // 999999999 ns gives .999 and never a four-digit fraction.
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, when.tv_nsec / 1000000);
    return text;
}

std::vector<std::string> CJobJournal::ReadRunHeaders(int64_t jobId)
{
    std::vector<std::string> all;
    CZuError e = ReadAllLines(jobId, all);
    if (e.IsError())
        LOG(-1, "Cannot read the journal of job %lld: %s", (long long)jobId, e.AsString(eErrorOutputText).c_str());
    std::vector<std::string> headers;
    for (std::string& line : all)
        if (IsRunHeader(line))
            headers.push_back(std::move(line));
    return headers;
}

std::vector<std::string> CJobJournal::ReadCallNames(int64_t jobId)
{
    std::vector<std::string> names;
    // For a call without fields find gives npos, and substr then takes the whole line as the name.
    for (const std::string& line : ReadLines(jobId))
        names.push_back(line.substr(0, line.find(' ')));
    return names;
}

std::vector<std::string> CJobJournal::ReadCalls(int64_t jobId, const std::string& callName)
{
    std::vector<std::string> calls;
    // Compares the whole first field, so asking for "Get" does not return lines of "GetAll".
    for (const std::string& line : ReadLines(jobId))
        if (line.substr(0, line.find(' ')) == callName)
            calls.push_back(line);
    return calls;
}

// Splits into a local list and swaps it in at the end, so a malformed line leaves the caller's
// fields as they were. The line Send 5 "a b" => false gives the five fields Send, 5, a b, => and
// false.
bool CJobJournal::SplitFields(const std::string& line, std::vector<std::string>& fields)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size())
    {
        // Blanks in a row count as one separator; an empty field arises only from a pair of
        // quotes.
        if (line[i] == ' ')
        {
            ++i;
            continue;
        }
        std::string field;
        if (line[i] != '"')
        {
            size_t end = line.find(' ', i);
            if (end == std::string::npos)
                end = line.size();
            out.push_back(line.substr(i, end - i));
            i = end;
            continue;
        }
        ++i;
        bool closed = false;
        while (i < line.size())
        {
            char c = line[i++];
            if (c == '"')
            {
                closed = true;
                break;
            }
            if (c != '\\')
            {
                field += c;
                continue;
            }
            // A backslash as the last character has nothing to escape, which makes the line
            // malformed.
            if (i >= line.size())
                return false;
            char e = line[i++];
            switch (e)
            {
            case 'n': field += '\n'; break;
            case 'r': field += '\r'; break;
            case 't': field += '\t'; break;
            case '\\': field += '\\'; break;
            case '"': field += '"'; break;
            case 'x':
            {
                // i stands just behind the x here, and two more characters must be left: \x1b
                // reads "1b", adds the byte 27 and moves i on by 2.
                if (i + 2 > line.size())
                    return false;
                unsigned value = 0;
                if (sscanf(line.substr(i, 2).c_str(), "%2x", &value) != 1)
                    return false;
                field += char(value);
                i += 2;
                break;
            }
            default: return false;
            }
        }
        if (!closed)
            return false;
        out.push_back(field);
    }
    fields.swap(out);
    return true;
}

void CJobJournal::Remove(int64_t jobId)
{
    if (jobId <= 0)
        return;
    std::lock_guard<std::mutex> guard(g_journalLock);
    unlink(JournalFile(jobId).c_str());
    // Forgetting the path makes the next Append write a header into the new file. The lock keeps
    // an Append of this process from coming between the unlink and this step.
    g_headedJournals.erase(JournalFile(jobId));
}

CZuError CJobJournal::RecordCurrentJobCall(const std::string& call, const std::string& fields)
{
    const int64_t jobId = GetCurrentJobId();
    uint32_t number = 0;
    std::string text;
    // Without a current job the script is not asked either, and the call succeeds. A number of 0
    // becomes 1, so that the returned error does not carry the code for success.
    if (jobId > 0 && !RecordCall(jobId, call, fields, &number, &text))
        return FXErrorUtil::ErrorWin32(FXLOC, number ? number : 1, "%s failed: %s", call.c_str(), text.c_str());
    return CZuError::Success();
}
