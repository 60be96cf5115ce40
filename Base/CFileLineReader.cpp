/*
 * Wraps a stdio stream and hands out its lines through getline. Open or the constructor supplies
 * the stream, Next is called until it answers false, and Failed then tells a read error from the
 * end of the file.
 */
#include "Base/CFileLineReader.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdlib>

#include "Base/FXErrorUtil.h"

CFileLineReader::CFileLineReader()
    : m_file(nullptr), m_bOwned(false), m_buffer(nullptr), m_capacity(0), m_ullLine(0), m_bLastEnded(true),
      m_nReadErrNo(0)
{
}

CFileLineReader::CFileLineReader(FILE* file)
    : m_file(file), m_bOwned(false), m_buffer(nullptr), m_capacity(0), m_ullLine(0), m_bLastEnded(true),
      m_nReadErrNo(0)
{
}

CFileLineReader::~CFileLineReader()
{
    Close();
    // getline allocates this buffer; it outlives Close, so a later Open reuses it.
    free(m_buffer);
}

CZuError CFileLineReader::Open(const std::string& strPath, FXFile::EReadKind kind)
{
    Close();
    auto_handle fd;
    struct stat status;
    CZuError error = FXFile::OpenForReading(strPath, kind, fd, status);
    if (error.IsError())
        return error.Push(FXLOC);
    FILE* file = fdopen(fd.get(), "r");
    if (!file)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to read file '%s'", strPath.c_str());
    // From here the stream owns the descriptor; without the release both would close it.
    fd.release();
    m_file = file;
    m_bOwned = true;
    m_ullLine = 0;
    m_bLastEnded = true;
    m_nReadErrNo = 0;
    return CZuError::Success();
}

bool CFileLineReader::Next(std::string& line)
{
    if (!m_file)
        return false;
    // Cleared so that an errno left by earlier work is not taken for this read's cause.
    errno = 0;
    const ssize_t length = getline(&m_buffer, &m_capacity, m_file);
    if (length < 0)
    {
        if (ferror(m_file) && !m_nReadErrNo)
            m_nReadErrNo = errno ? errno : EIO;
        return false;
    }
    line.assign(m_buffer, size_t(length));
    ++m_ullLine;
    // getline keeps the line feed: "abc\n" gives "abc" and true, a final "abc" without one gives
    // "abc" and false.
    m_bLastEnded = !line.empty() && line.back() == '\n';
    if (m_bLastEnded)
        line.pop_back();
    return true;
}

bool CFileLineReader::Failed() const { return m_file && ferror(m_file); }

int CFileLineReader::ReadErrNo() const
{
    if (!Failed())
        return 0;
    return m_nReadErrNo ? m_nReadErrNo : EIO;
}

void CFileLineReader::Close()
{
    if (m_file && m_bOwned)
        fclose(m_file);
    m_file = nullptr;
    m_bOwned = false;
}

void CFileLineReader::CutLineBreak(std::string& line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
}
