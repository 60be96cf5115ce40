/*
 * Writes an entry line on construction and, only if that line was due, a matching exit line on
 * destruction. Both constructors test the level before calling Enter, which sets the flag the
 * destructor reads.
 */
#include "Base/QDDebugFunction.h"

#include <cstdarg>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

QDDebugFunction::QDDebugFunction(int level, const char* functionName)
    : m_level(level), m_active(false), m_function(functionName ? functionName : "")
{
    CLogWriter* writer = g_ptrLogWriter.get();
    if (writer && writer->IsEnabled(level))
        Enter(std::string());
}

QDDebugFunction::QDDebugFunction(int level, const char* functionName, const char* format, ...)
    : m_level(level), m_active(false), m_function(functionName ? functionName : "")
{
    CLogWriter* writer = g_ptrLogWriter.get();
    if (!writer || !writer->IsEnabled(level))
        return;
    std::string text;
    if (format)
    {
        va_list args;
        va_start(args, format);
        text = FXErrorUtil::FormatV(format, args);
        va_end(args);
    }
    Enter(text);
}

void QDDebugFunction::Enter(const std::string& text)
{
    m_active = true;
    // The text goes in as a %s argument, so percent signs in it are not taken as conversions.
    if (text.empty())
        g_ptrLogWriter->Write(m_level, m_function.c_str(), 0, g_ptrLogWriter->GetJobId(), "Entering");
    else
        g_ptrLogWriter->Write(m_level, m_function.c_str(), 0, g_ptrLogWriter->GetJobId(), "Entering %s", text.c_str());
}

QDDebugFunction::~QDDebugFunction()
{
    if (!m_active)
        return;
    // Looked up again, since the global writer may have been reset after the entry line; the exit
    // line is then dropped.
    CLogWriter* writer = g_ptrLogWriter.get();
    if (writer)
        writer->Write(m_level, m_function.c_str(), 0, writer->GetJobId(), "Leaving");
}
