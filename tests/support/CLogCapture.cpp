/*
 * Hooks a sink into the global log writer and collects each line it receives in a vector guarded
 * by a mutex. The queries search the copy that Lines() returns, so the lock is held only while
 * copying and lines may arrive during a search. The writer's level and sink are shared by the
 * whole process, so captures must not overlap.
 */
#include "support/CLogCapture.h"

#include "Base/CLogWriter.h"

CLogCapture::CLogCapture(int level) : m_oldLevel(g_ptrLogWriter->GetLevel())
{
    g_ptrLogWriter->SetLevel(level);
    // The sink keeps a pointer to this object, which is why the class cannot be copied and the
    // destructor replaces the sink before the lines and the mutex go.
    g_ptrLogWriter->SetSink([this](int lineLevel, const std::string& function, int, const std::string& text) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(Line{lineLevel, function, text});
    });
}

CLogCapture::~CLogCapture()
{
    g_ptrLogWriter->SetSink(CLogWriter::Sink());
    g_ptrLogWriter->SetLevel(m_oldLevel);
}

std::vector<CLogCapture::Line> CLogCapture::Lines() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
}

void CLogCapture::Clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lines.clear();
}

bool CLogCapture::Has(int level, const std::string& text) const
{
    for (const Line& line : Lines())
        if (line.level == level && line.text == text)
            return true;
    return false;
}

bool CLogCapture::HasPart(int level, const std::string& fragment) const
{
    for (const Line& line : Lines())
        if (line.level == level && line.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

size_t CLogCapture::Count(const std::string& fragment) const
{
    size_t count = 0;
    for (const Line& line : Lines())
        if (line.text.find(fragment) != std::string::npos)
            ++count;
    return count;
}

// Unlike the count without a level, equal text logged at another level is not counted.
size_t CLogCapture::Count(const std::string& fragment, int level) const
{
    size_t count = 0;
    for (const Line& line : Lines())
        if (line.level == level && line.text.find(fragment) != std::string::npos)
            ++count;
    return count;
}

int CLogCapture::IndexOf(const std::string& fragment) const
{
    // One copy serves the whole loop, so the index belongs to a single state of the list; a later
    // Clear makes it stale.
    std::vector<Line> lines = Lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text.find(fragment) != std::string::npos)
            return int(i);
    return -1;
}

std::string CLogCapture::Dump() const
{
    std::string out;
    for (const Line& line : Lines())
        out += "  [" + std::to_string(line.level) + "] " + line.text + "\n";
    return out;
}
