#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The process-wide log writer. Each line carries time, process and thread id, level, job id,
// the full function signature, the source line and the text, whose control characters and
// backslashes are escaped as FXLineEscape does: one call writes exactly one line. Level -1 (errors) is always
// written; level n only when the current level is at least n. A level that is off costs one
// relaxed atomic load (see the LOG macro).
class CLogWriter
{
public:
    // Receives every written line (tests capture lines with it), with the text as formatted,
    // before it is escaped for the file.
    typedef std::function<void(int level, const std::string& function, int line, const std::string& text)> Sink;

    CLogWriter();
    ~CLogWriter();

    // Appends to this file (created 0640); an empty path writes to standard error.
    bool Open(const std::string& path);
    void Close();

    void SetLevel(int level) { m_level.store(level, std::memory_order_relaxed); }
    int GetLevel() const { return m_level.load(std::memory_order_relaxed); }
    bool IsEnabled(int level) const { return level <= -1 || level <= m_level.load(std::memory_order_relaxed); }

    // Job id printed on every line; 0 until the job is known.
    void SetJobId(int64_t jobId) { m_jobId.store(jobId, std::memory_order_relaxed); }
    int64_t GetJobId() const { return m_jobId.load(std::memory_order_relaxed); }

    void SetSink(Sink sink);

    void Write(int level, const char* function, int line, int64_t jobId, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    void WriteV(int level, const char* function, int line, int64_t jobId, const char* format, va_list args);

private:
    std::atomic<int> m_level;
    std::atomic<int64_t> m_jobId;
    std::mutex m_mutex;
    int m_fd;
    bool m_ownFd;
    Sink m_sink;
};

extern std::shared_ptr<CLogWriter> g_ptrLogWriter;

// Whether a line of this level would be written: for callers that build the text of their lines
// only when it is wanted.
inline bool IsLogEnabled(int level)
{
    const CLogWriter* pWriter = g_ptrLogWriter.get();
    return pWriter && pWriter->IsEnabled(level);
}

// LOG(level, format, ...): one log line from the current function, with the writer's job id.
#define LOG(level, ...)                                                                                               \
    do                                                                                                                \
    {                                                                                                                 \
        CLogWriter* skerro_log_ = g_ptrLogWriter.get();                                                               \
        if (skerro_log_ && skerro_log_->IsEnabled(level))                                                             \
            skerro_log_->Write((level), __PRETTY_FUNCTION__, __LINE__, skerro_log_->GetJobId(), __VA_ARGS__);         \
    } while (0)
