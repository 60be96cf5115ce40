/*
 * Keeps a single shared change store behind a static mutex: Init creates it, opens it and gives it
 * a formatter, GetDirchange hands out shared pointers to it, and Close closes it and lets it go.
 * Each function holds the mutex from start to end, so a GetDirchange that meets an Init under way
 * waits for its outcome and never sees a store that is still being opened.
 */
#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Dirchange/CContentContainerFormatter.h"

std::mutex CSQLiteDirchangeCtx::m_cs;
CSQLiteDirchangePtr CSQLiteDirchangeCtx::m_ptrSQLiteDirchange;

CZuError CSQLiteDirchangeCtx::Init(const std::string& strPath, const std::string& strSubclient, int64_t llJobId, int nLevel)
{
    std::lock_guard<std::mutex> lock(m_cs);
    if (m_ptrSQLiteDirchange)
        return CZuError::Success();
    m_ptrSQLiteDirchange = MakeNoThrow<CSQLiteDirchange>();
    if (!m_ptrSQLiteDirchange)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = m_ptrSQLiteDirchange->Init(strPath, strSubclient, llJobId, nLevel);
    if (error.IsError())
    {
        // Nothing half made stays behind: a later Init tries again.
        m_ptrSQLiteDirchange.reset();
        return error.Push(FXLOC);
    }
    IContentContainerFormatterPtr ptrFormatter = MakeNoThrow<CContentContainerFormatter>();
    if (!ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    error = m_ptrSQLiteDirchange->SetCurrentDirchangeFormatter(ptrFormatter);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSQLiteDirchangeCtx::GetDirchange(CSQLiteDirchangePtr& ptrStore)
{
    std::lock_guard<std::mutex> lock(m_cs);
    if (!m_ptrSQLiteDirchange)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "The Dirchange Object is not initialized");
    // The caller shares ownership, so the object outlives a later Close for as long as the caller
    // holds it. The mutex covers only this copy; calls on the store itself rely on the store's own
    // lock.
    ptrStore = m_ptrSQLiteDirchange;
    return CZuError::Success();
}

CZuError CSQLiteDirchangeCtx::Close()
{
    std::lock_guard<std::mutex> lock(m_cs);
    if (!m_ptrSQLiteDirchange)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Dirchange is not initialized");
    LOG(0, "Closing SQLite Dirchange");
    CZuError error = m_ptrSQLiteDirchange->Close();
    if (error.IsError())
        return error.Push(FXLOC);
    // Reached only after a successful close, so a failed one can be tried again; after this,
    // GetDirchange and a second Close return 774.
    m_ptrSQLiteDirchange.reset();
    return CZuError::Success();
}
