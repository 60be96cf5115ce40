/*
 * Formats each line and passes it to the log at the writer's fixed level; the answer is always
 * success.
 */
#include "Base/CLogWriterLineWriter.h"

#include <cstdarg>
#include <string>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

CLogWriterLineWriter::~CLogWriterLineWriter() {}

CZuError CLogWriterLineWriter::WriteFormattedLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FXErrorUtil::FormatV(format, args);
    va_end(args);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // Passed as an argument, so percent signs in the finished text are not formatted again.
    LOG(m_level, "%s", text.c_str());
    return CZuError::Success();
}
