#pragma once
#include <mutex>
#include <string>
#include <vector>

// Captures the log lines written while the object lives, at the given writer level; the writer's
// sink and level are restored afterwards. Safe against lines written from several threads.
class CLogCapture
{
public:
    struct Line
    {
        int level;
        std::string function;
        std::string text;
    };

    explicit CLogCapture(int level = 10);
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::vector<Line> Lines() const;
    void Clear();
    // A line at this level whose text equals the given text.
    bool Has(int level, const std::string& text) const;
    // A line at this level that contains the fragment.
    bool HasPart(int level, const std::string& fragment) const;
    // Lines (any level) that contain the fragment.
    size_t Count(const std::string& fragment) const;
    // Lines at this level that contain the fragment.
    size_t Count(const std::string& fragment, int level) const;
    // Index of the first line that contains the fragment, or -1.
    int IndexOf(const std::string& fragment) const;
    // All lines as "  [<level>] <text>", one a line (for failure messages).
    std::string Dump() const;

private:
    int m_oldLevel;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};
