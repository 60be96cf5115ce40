#include "Base/CLogWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "Base/CLogWriteFailure.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXLineEscape.h"
#include "Base/auto_handle.h"

std::shared_ptr<CLogWriter> g_ptrLogWriter = std::make_shared<CLogWriter>();

CLogWriter::CLogWriter() : m_level(0), m_jobId(0), m_fd(2), m_ownFd(false) {}

CLogWriter::~CLogWriter() { Close(); }

bool CLogWriter::Open(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_ownFd)
        ::close(m_fd);
    m_fd = 2;
    m_ownFd = false;
    if (path.empty())
        return true;
    // Never waits on a FIFO and never writes through a link or into anything but a regular file
    // (the null device excepted: a log that is thrown away).
    auto_handle fd;
    if (path == "/dev/null")
        fd.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    else if (FXFile::OpenForAppend(path, fd).IsError())
        return false;
    if (!fd.is_valid())
        return false;
    m_fd = fd.release();
    m_ownFd = true;
    return true;
}

void CLogWriter::Close()
{
    int errnum = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // A file system may refuse the last data only when the file is closed.
        if (m_ownFd && ::close(m_fd) != 0)
            errnum = errno;
        m_fd = 2;
        m_ownFd = false;
    }
    if (errnum != 0)
        CLogWriteFailure::Report(errnum);
}

void CLogWriter::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sink = std::move(sink);
}

void CLogWriter::Write(int level, const char* function, int line, int64_t jobId, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(level, function, line, jobId, format, args);
    va_end(args);
}

void CLogWriter::WriteV(int level, const char* function, int line, int64_t jobId, const char* format, va_list args)
{
    if (!IsEnabled(level))
        return;
    std::string text = FXErrorUtil::FormatV(format, args);
    // A line ends with the line feed the writer adds. Whatever the message holds (file names,
    // options, texts from other programs) is escaped, so that no value can end the line early or
    // write lines of its own; a line feed closing the message is the writer's own.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    localtime_r(&tv.tv_sec, &tmv);
    char stamp[64];
    strftime(stamp, sizeof(stamp), "%m/%d %H:%M:%S", &tmv);

    std::string lineText = FXErrorUtil::Format("%d %lx %s.%03ld %lld %d %s:%d ", int(getpid()), long(syscall(SYS_gettid)),
                                               stamp, long(tv.tv_usec / 1000), (long long)jobId, level,
                                               function ? function : "?", line);
    // Tabs that start the format itself indent the line (the writer's caller's own, never a value).
    size_t indent = 0;
    while (format && format[indent] == '\t' && indent < text.size())
        ++indent;
    lineText.append(indent, '\t');
    FXLineEscape::Append(lineText, indent ? text.substr(indent) : text);
    lineText += '\n';

    int errnum = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_sink)
            m_sink(level, function ? function : "", line, text);
        const char* p = lineText.data();
        size_t left = lineText.size();
        while (left > 0)
        {
            ssize_t n = ::write(m_fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                // A file of its own that takes no more (standard error is not watched); a write
                // that writes nothing without a cause: the file system took no more.
                if (m_ownFd)
                    errnum = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            left -= size_t(n);
        }
    }
    if (errnum != 0)
        CLogWriteFailure::Report(errnum);
}
