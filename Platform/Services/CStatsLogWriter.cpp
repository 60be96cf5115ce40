/*
 * Appends statistics lines to one log file per name and job, opening the file anew for each line.
 * A failure goes to the agent's log and not to the caller.
 */
#include "Platform/Services/CStatsLogWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"

namespace
{
// Shared by every writer of the process, since two objects with the same name and job append to
// the same path.
std::mutex g_writeLock;
}  // namespace

CStatsLogWriter::CStatsLogWriter(const std::string& name, int64_t jobId, const std::string& component)
    : m_path(CAgentHome::LogDirectory() + "/" + name + "_" + std::to_string((long long)jobId) + ".log"), m_component(component)
{
}

CStatsLogWriter::~CStatsLogWriter() {}

void CStatsLogWriter::Log(const std::string& line)
{
    // Joined first, so text and line feed go out in one write.
    const std::string text = line + "\n";
    std::lock_guard<std::mutex> guard(g_writeLock);
    CZuError error = CAgentHome::EnsureFolder(CAgentHome::LogDirectory());
    auto_handle fd;
    if (!error.IsError())
        error = FXFile::OpenForAppend(m_path, fd);
    if (error.IsError())
    {
        LOG(-1, "%s: cannot open statistics log [%s]: %s", m_component.c_str(), m_path.c_str(), error.AsString().c_str());
        return;
    }
    if (write(fd.get(), text.data(), text.size()) != ssize_t(text.size()))
        LOG(-1, "%s: cannot write statistics log [%s]: %s", m_component.c_str(), m_path.c_str(), strerror(errno));
}
