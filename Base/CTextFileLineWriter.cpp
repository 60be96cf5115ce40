/*
 * Formats text into an atomic writer's temporary file and puts that file in place of the target on
 * commit. Opening waits for the first line, or for the commit when no line came, which is how an
 * empty file arises. The stored error carries the state: once a failure or a finished commit sets
 * it, every later write and commit returns it.
 */
#include "Base/CTextFileLineWriter.h"

#include <cstdarg>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CLineWriter::~CLineWriter() {}

CTextFileLineWriter::CTextFileLineWriter(const std::string& strPath)
    : m_strPath(strPath), m_ptrWriter(new CAtomicFileWriter(strPath, 0640)), m_bOpened(false)
{
}

CTextFileLineWriter::~CTextFileLineWriter() {}

CZuError CTextFileLineWriter::Open()
{
    if (m_error.IsError() || m_bOpened)
        return m_error;
    m_bOpened = true;
    m_error = m_ptrWriter->Open();
    if (m_error.IsError())
        m_error.Push(FXLOC, "Cannot write [%s]", m_strPath.c_str());
    return m_error;
}

CZuError CTextFileLineWriter::WriteFormattedLine(const char* format, ...)
{
    CZuError error = Open();
    if (error.IsError())
        return error;
    va_list args;
    va_start(args, format);
    const std::string text = FXErrorUtil::FormatV(format, args);
    va_end(args);
    // The text goes out as formatted: no line end is added here, so the format has to bring its
    // own.
    error = m_ptrWriter->Write(text);
    if (error.IsError())
    {
        m_ptrWriter->Abort();
        m_error = error.Push(FXLOC, "Cannot write [%s]", m_strPath.c_str());
    }
    return error;
}

CZuError CTextFileLineWriter::Commit()
{
    CZuError error = Open();
    if (error.IsError())
        return error;
    error = m_ptrWriter->Commit();
    if (error.IsError())
    {
        m_error = error.Push(FXLOC, "Cannot replace [%s]", m_strPath.c_str());
        return m_error;
    }
    // A committed writer takes no more lines.
    m_error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "[%s] is already written", m_strPath.c_str());
    return CZuError::Success();
}
