/*
 * Keeps one lstat result for one path: the first question about size, times or ids runs lstat
 * through getFileInfo, and later questions are answered from the stored buffer. m_state is 0
 * before that, 1 with a usable status and -1 after a failure, whose errno stays in m_lastError. A
 * failure is kept like a success, so the path is not examined again until setFile resets the
 * state.
 */
#include <cerrno>
#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"

FXFile::CFileData::CFileData() : m_state(0), m_lastError(0), m_mode(eFullPath)
{
    memset(&m_status, 0, sizeof(m_status));
}

FXFile::CFileData::CFileData(const std::string& path, FileNameMode mode, const statBuffer_t* status)
    : m_state(0), m_lastError(0), m_mode(mode)
{
    memset(&m_status, 0, sizeof(m_status));
    if (mode == eSplitParentAndName)
    {
        // The root stays whole in m_name with an empty parent, so getFullPath returns it as it is;
        // splitting it would give the parent "/" and an empty name.
        if (path == "/")
            m_name = "/";
        else
            FXErrorUtil::Ignore(FXPath::SplitParentPath(path, m_parent, m_name), FXLOC,
                                "an empty path has neither parent nor name");
    }
    else
    {
        m_name = path;
    }
    if (status)
    {
        m_status = *status;
        m_state = 1;
    }
}

void FXFile::CFileData::setFile(const std::string& path, const statBuffer_t* status)
{
    m_name = path;
    m_parent.clear();
    m_mode = eFullPath;
    m_lastError = 0;
    if (status)
    {
        m_status = *status;
        m_state = 1;
    }
    else
    {
        memset(&m_status, 0, sizeof(m_status));
        m_state = 0;
    }
}

std::string FXFile::CFileData::getFullPath() const
{
    // This also covers an empty path, where both parts are empty: Append would turn it into "/".
    if (m_mode != eSplitParentAndName || m_parent.empty())
        return m_name;
    std::string full(m_parent);
    FXPath::Append(full, m_name, 0);
    return full;
}

bool FXFile::CFileData::getFileInfo()
{
    if (m_state == 0)
    {
        if (TempFsUTF::lstat_utf(getFullPath(), &m_status) == 0)
        {
            m_lastError = 0;
            m_state = 1;
        }
        else
        {
            m_lastError = errno;
            m_state = -1;
            memset(&m_status, 0, sizeof(m_status));
        }
    }
    return m_state == 1;
}

bool FXFile::CFileData::good()
{
    return getFileInfo();
}

uint64_t FXFile::CFileData::getSize()
{
    // 0 can mean an empty file or a failed lstat; good() tells the two apart.
    return getFileInfo() ? uint64_t(m_status.st_size) : 0;
}

CTimeStamp FXFile::CFileData::getCreationTime()
{
    return getFileInfo() ? CTimeStamp::FromUnixTime(int64_t(m_status.st_ctime)) : CTimeStamp();
}

CTimeStamp FXFile::CFileData::getLastWriteTime()
{
    return getFileInfo() ? CTimeStamp::FromUnixTime(int64_t(m_status.st_mtime)) : CTimeStamp();
}

uint64_t FXFile::CFileData::getFileID()
{
    return getFileInfo() ? uint64_t(m_status.st_ino) : 0;
}

uint64_t FXFile::CFileData::getDeviceId()
{
    return getFileInfo() ? uint64_t(m_status.st_dev) : 0;
}
