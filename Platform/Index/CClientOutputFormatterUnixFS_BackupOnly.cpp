/*
 * Collects result paths through an atomic file writer that exists from a successful Open until
 * Commit. Add and Commit fail when there is no writer, so the order is Open, any number of Add
 * calls, then Commit.
 */
#include "Platform/Index/CClientOutputFormatterUnixFS_BackupOnly.h"

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CClientOutputFormatterUnixFS_BackupOnly::CClientOutputFormatterUnixFS_BackupOnly() {}

CClientOutputFormatterUnixFS_BackupOnly::~CClientOutputFormatterUnixFS_BackupOnly()
{
    // A writer still present here was not committed, so its partial output is dropped and does not
    // replace an earlier result.
    if (m_ptrWriter)
        m_ptrWriter->Abort();
}

CZuError CClientOutputFormatterUnixFS_BackupOnly::Open(const std::string& strPath)
{
    m_ullCount = 0;
    m_ptrWriter.reset(new CAtomicFileWriter(strPath, 0600));
    CZuError error = m_ptrWriter->Open();
    if (error.IsError())
    {
        m_ptrWriter.reset();
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CClientOutputFormatterUnixFS_BackupOnly::Add(const std::string& strSourcePath)
{
    if (!m_ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The result file is not open");
    // Reported as success so that one such path does not end the whole lookup; it is not counted
    // either.
    if (strSourcePath.empty() || strSourcePath.find('\n') != std::string::npos)
    {
        LOG(0, "Leaving out of the index results a path that cannot be one line [%s]", strSourcePath.c_str());
        return CZuError::Success();
    }
    CZuError error = m_ptrWriter->Write(strSourcePath + "\n");
    if (error.IsError())
        return error.Push(FXLOC);
    ++m_ullCount;
    return CZuError::Success();
}

CZuError CClientOutputFormatterUnixFS_BackupOnly::Commit()
{
    if (!m_ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The result file is not open");
    CZuError error = m_ptrWriter->Commit();
    // Released even when the commit failed: Add and Commit then return an error until the next
    // Open, while the count stays readable.
    m_ptrWriter.reset();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
