/*
 * Ends the change-store side of a scan: closes the output groups' buffers, then compares the
 * current store with the previous one into the collect file. The steps of Run depend on their
 * order: the remaining buffers are flushed, the store is indexed, the comparison runs, and the
 * collect marks are written last. The store is the one CSQLiteDirchangeCtx hands out, and it also
 * supplies the content roots, unread paths and previous owner that limit what counts as deleted.
 * The callback stays in m_ptrComparison so that GetNewItems can report its counts afterwards.
 */
#include "Scan/Dirchange/CPostProcessSQLiteDirChange.h"

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/Storage/CCompareContentContainers.h"
#include "Scan/Dirchange/CContentContainerBuffer.h"
#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"

CPostProcessSQLiteDirChange::CPostProcessSQLiteDirChange(const std::list<COutputResources>& resources,
                                                         uint64_t ullBackupType, int64_t,
                                                         const CIncrFlatCollectFilePtr& ptrCollectFile)
    : m_resources(resources), m_ullBackupType(ullBackupType), m_ptrCollectFile(ptrCollectFile)
{
}

CPostProcessSQLiteDirChange::~CPostProcessSQLiteDirChange() {}

CZuError CPostProcessSQLiteDirChange::Run(std::shared_ptr<CScanJobCallback>)
{
    bool bClosed = false;
    CZuError closeError = CZuError::Success();
    for (const COutputResources& resource : m_resources)
    {
        if (!resource.m_ptrDirChangeConsumer)
            continue;
        CContentContainerBufferPtr ptrBuffer =
            std::dynamic_pointer_cast<CContentContainerBuffer>(resource.m_ptrDirChangeConsumer);
        if (!ptrBuffer)
        {
            LOG(-1, "dir-change consumer is not of CContentContainerBuffer type.");
            // A consumer of another type does not count as closed; if there are no others, the
            // step ends successfully without a comparison.
            continue;
        }
        CZuError error = ptrBuffer->Close();
        // The remaining buffers are still closed after a failure; the first error is the one
        // returned.
        if (error.IsError() && !closeError.IsError())
            closeError = error.Push(FXLOC, "Cannot close the Dirchange buffer of [%s]", resource.m_strSourceVolume.c_str());
        bClosed = true;
    }
    if (closeError.IsError())
        return closeError;
    // Leaving here, before the collect file is opened for writing, keeps that file untouched when
    // nothing is to be compared.
    if (!bClosed || m_ullBackupType == 1)
        return CZuError::Success();
    if (!m_ptrCollectFile)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Cannot write to the Collect File");
    CZuError error = m_ptrCollectFile->Open("w");
    if (error.IsError())
        return error.Push(FXLOC);
    auto ptrCallback = MakeNoThrow<CContentContainerComparisonCallback>(m_ptrCollectFile);
    // Kept before the null check below; GetNewItems answers zeros for a null pointer.
    m_ptrComparison = ptrCallback;
    CBagPtr ptrBag = MakeNoThrow<CBag>();
    if (!ptrCallback || !ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrCallback->SetAncestorWriter(m_ptrAncestors);
    ptrBag->Write("RecurseDeletedFolders::CCC", false);
    CSQLiteDirchangePtr ptrStore;
    error = CSQLiteDirchangeCtx::GetDirchange(ptrStore);
    // Buffers of no output group (per-thread handlers) hold items too: written before comparing.
    if (!error.IsError())
        error = ptrStore->FlushBuffer();
    // The comparison looks rows up by folder and name.
    if (!error.IsError())
        error = ptrStore->IndexCurrentDirchange();
    if (error.IsError())
        return error.Push(FXLOC);
    ptrCallback->SetContentRoots(ptrStore->GetContentRoots());
    KJ::CCompareContentContainers comparison(ptrStore->GetCurrentDirchangeName(), ptrStore->GetPreviousDirchangeName(),
                                             ptrCallback);
    FXErrorUtil::Ignore(comparison.SetConfigurationBag(ptrBag), FXLOC, "taking the settings cannot fail");
    comparison.SetFilesByIdentity(m_bFilesByIdentity);
    // The owner is passed on only when one was set; otherwise the comparison runs without it.
    KJ::CContentContainerOwner owner;
    if (ptrStore->GetPreviousDirchangeOwner(owner))
        comparison.SetPreviousOwner(owner);
    // A previous store whose pages fail the check is checked again by the comparison, which
    // then counts everything as new.
    if (ptrStore->IsPreviousDirchangeWhole() && !ptrStore->WaitPreviousDirchangeCheck().IsError())
        comparison.SetPreviousCheckedWhole();
    // The earlier entries under these paths are to be kept: a folder that could not be read must
    // not look deleted.
    comparison.SetUnreadPaths(ptrStore->GetUnreadPaths());
    std::vector<std::string> walkedRoots;
    // The roots are filled in either way, so only the return value tells whether entries outside
    // them are to be kept.
    if (ptrStore->GetRootsIfKeptOutside(walkedRoots))
        comparison.SetKeepOutside(walkedRoots, ptrStore->GetContentRoots());
    error = comparison.CompareDatabases();
    // The new files' collect marks, once their lines are written and the comparison has let go
    // of the store.
    if (!error.IsError())
        error = ptrStore->WriteCollectMarks();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

void CPostProcessSQLiteDirChange::GetNewItems(int64_t& llItems, uint64_t& ullFolders, uint64_t& ullBytes) const
{
    // The counts come straight from the callback of the last Run that got as far as creating one.
    llItems = m_ptrComparison ? m_ptrComparison->GetNewItems() : 0;
    ullFolders = m_ptrComparison ? m_ptrComparison->GetNewFolders() : 0;
    ullBytes = m_ptrComparison ? m_ptrComparison->GetNewBytes() : 0;
}
