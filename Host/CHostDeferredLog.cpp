/*
 * Collects log lines by opening the shared log writer on /dev/null and giving it a sink, then
 * replays them through that same writer into the real file. The constructor installs the sink;
 * Finish takes it off before the replay. The destructor calls Finish as well, so an explicit call
 * is optional.
 */
#include "Host/CHostDeferredLog.h"

#include <vector>

#include "Base/CLogWriter.h"

struct CHostDeferredLog::SLines
{
    struct SLine
    {
        int level;
        std::string function;
        int line;
        std::string text;
    };
    // Filled by the writer's sink, under the writer's lock.
    std::vector<SLine> lines;
};

CHostDeferredLog::CHostDeferredLog(const std::string& strPath, std::function<bool()> prepare)
    : m_strPath(strPath), m_prepare(std::move(prepare)), m_ptrLines(std::make_shared<SLines>())
{
    g_ptrLogWriter->Open("/dev/null");
    std::shared_ptr<SLines> ptrLines = m_ptrLines;
    g_ptrLogWriter->SetSink([ptrLines](int level, const std::string& function, int line, const std::string& text) {
        ptrLines->lines.push_back({level, function, line, text});
    });
}

CHostDeferredLog::~CHostDeferredLog()
{
    Finish();
}

void CHostDeferredLog::Finish()
{
    // The list pointer is moved out below, so a second call, such as the destructor's after an
    // explicit Finish, ends here.
    if (!m_ptrLines)
        return;
    g_ptrLogWriter->SetSink(CLogWriter::Sink());
    const std::shared_ptr<SLines> ptrLines = std::move(m_ptrLines);
    // Open is tested last because the file's folder comes from prepare; a null prepare is skipped.
    if (ptrLines->lines.empty() || m_strPath.empty() || (m_prepare && !m_prepare()) || !g_ptrLogWriter->Open(m_strPath))
    {
        g_ptrLogWriter->Open("/dev/null");
        return;
    }
    // Every kept line was enabled when it was logged: it is written whatever the level is now.
    const int nLevel = g_ptrLogWriter->GetLevel();
    g_ptrLogWriter->SetLevel(10);
    for (const SLines::SLine& line : ptrLines->lines)
        g_ptrLogWriter->Write(line.level, line.function.c_str(), line.line, g_ptrLogWriter->GetJobId(), "%s",
                              line.text.c_str());
    g_ptrLogWriter->SetLevel(nLevel);
}
