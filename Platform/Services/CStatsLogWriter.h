#pragma once
#include <cstdint>
#include <string>

// A statistics log of the agent: whole lines appended to "<log folder>/<name>_<job id>.log"
// (created 0640, never through a symbolic link). Writers of one name and job share the file; each
// line is one write, and writes of the process are serialised, so lines never mix.
class CStatsLogWriter
{
public:
    CStatsLogWriter(const std::string& name, int64_t jobId, const std::string& component);
    ~CStatsLogWriter();

    // Appends the line and a line feed; a line that cannot be written is logged at level -1.
    void Log(const std::string& line);
    const std::string& GetPath() const { return m_path; }

private:
    std::string m_path;
    std::string m_component;
};
