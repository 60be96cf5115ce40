/*
 * Adapts the Unix scan callback to a job whose dir change goes into the shared SQLite store.
 * During the scan each output group writes through a buffer of that store; afterwards the
 * post-process step made here compares the stores, and its counts of new items correct the scan
 * statistics. File names and consumers fall back to the Unix callback for ad-hoc runs, while
 * flushing and the post-process steps fall back when no store exists. The step is kept in a member
 * because the statistics are asked for after it was handed out.
 */
#include "Scan/Dirchange/CScanJobFileSystemCallbackSQLiteDirchange.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Scan/Dirchange/CContentContainerFormatter.h"
#include "Scan/Dirchange/CFileNameFactorySQLiteDirchange.h"
#include "Scan/Dirchange/CPostProcessResultFolderSQLiteDirchange.h"
#include "Scan/Dirchange/CPostProcessSQLiteDirChange.h"
#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"
#include "Scan/SXScannerConfigurationBagId.h"

CScanJobFileSystemCallbackSQLiteDirchange::CScanJobFileSystemCallbackSQLiteDirchange() {}

CScanJobFileSystemCallbackSQLiteDirchange::~CScanJobFileSystemCallbackSQLiteDirchange() {}

std::string CScanJobFileSystemCallbackSQLiteDirchange::AsString() const
{
    return CUnixScanJobCallback::AsString() + "/SQLiteDirchange";
}

std::shared_ptr<CFileNameFactory> CScanJobFileSystemCallbackSQLiteDirchange::GetFileNameFactory(
    unsigned int uBackupLevel, const std::string& strResultsPath)
{
    // Ad-hoc runs name their work files as the Unix callback does: never a store's name.
    if (IsAdHocBackupJob())
        return CUnixScanJobCallback::GetFileNameFactory(uBackupLevel, strResultsPath);
    auto_lock guard(m_csOutputResources);
    // The factory is reused while both level and path stay the same; a change in either makes a
    // new one, and holders of the old one keep it alive. The level noted below is also read by
    // GetPostProcessDirChangeInterface.
    if (m_ptrFileNameFactory && uBackupLevel == m_uBackupLevel && strResultsPath == m_strResultsPath)
        return m_ptrFileNameFactory;
    m_uBackupLevel = uBackupLevel;
    m_strResultsPath = strResultsPath;
    m_ptrFileNameFactory = std::make_shared<CFileNameFactorySQLiteDirchange>(uBackupLevel, strResultsPath);
    return m_ptrFileNameFactory;
}

std::shared_ptr<CItemConsumer> CScanJobFileSystemCallbackSQLiteDirchange::CreateDirChangeConsumer(int32_t nIndex,
                                                                                                  bool bIncrImageMode,
                                                                                                  bool bSecondVersion)
{
    // Ad-hoc runs open no store: their image is the flat one of the Unix callback ("DCODTmp.qdf").
    if (IsAdHocBackupJob())
        return CUnixScanJobCallback::CreateDirChangeConsumer(nIndex, bIncrImageMode, bSecondVersion);
    CSQLiteDirchangePtr ptrStore;
    CContentContainerBufferPtr ptrBuffer;
    CZuError error = CSQLiteDirchangeCtx::GetDirchange(ptrStore);
    // Each step runs only if the one before it succeeded, so ptrBuffer is used only once it was
    // created, and the one check below covers them all.
    if (!error.IsError())
        error = ptrStore->CreateCurrentDirchangeBuffer(ptrBuffer);
    // As the flat road's files' records: a job that selects without the change time records
    // the files' devices too, so that the comparison tells a file of another file system put at
    // a recorded path (see CContentContainerFormatter).
    if (!error.IsError() && !SelectsByChangeTime())
    {
        // Set on this buffer, in place of the formatter without the argument that
        // CSQLiteDirchangeCtx::Init gave the store.
        IContentContainerFormatterPtr ptrFormatter = MakeNoThrow<CContentContainerFormatter>(true);
        error = ptrFormatter ? ptrBuffer->SetFormatter(ptrFormatter) : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    if (error.IsError())
    {
        LOG(-1, "No Dirchange buffer for output group %d: %s", nIndex, error.AsString().c_str());
        // The return type carries no error: the caller sees only an empty pointer, and the reason
        // goes to the log.
        return std::shared_ptr<CItemConsumer>();
    }
    return ptrBuffer;
}

CZuError CScanJobFileSystemCallbackSQLiteDirchange::FlushBuffer()
{
    CSQLiteDirchangePtr ptrStore;
    // GetDirchange fails only when there is no store, so its error can serve as the test for one.
    if (CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError())
        return CUnixScanJobCallback::FlushBuffer();
    CZuError error = ptrStore->FlushBuffer();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

std::shared_ptr<IPostProcessDirChange> CScanJobFileSystemCallbackSQLiteDirchange::GetPostProcessDirChangeInterface()
{
    if (!SupportPostProcessDirChangeInterface())
        return std::shared_ptr<IPostProcessDirChange>();
    CSQLiteDirchangePtr ptrStore;
    CZuError error = CSQLiteDirchangeCtx::GetDirchange(ptrStore);
    if (error.IsError())
    {
        // No store (an ad-hoc run): the Unix callback's step.
        LOG(0, "No SQLite Dirchange: %s", error.AsString(eErrorOutputText).c_str());
        return CUnixScanJobCallback::GetPostProcessDirChangeInterface();
    }
    bool bIncrImageMode = false;
    SXScannerConfigurationBagId::idIncrImageMode.TryRead(GetOptionsBag(), bIncrImageMode);
    std::shared_ptr<CIncrFlatCollectFile> ptrDeletedItems;
    // Level 1 gets a deleted-items file only in incremental image mode: level 1 with the flag
    // false leaves the pointer empty, level 2 asks for the file whatever the flag.
    if (m_uBackupLevel != 1 || bIncrImageMode)
    {
        error = GetDeletedItemsCollectFile(ptrDeletedItems);
        if (error.IsError())
            LOG(-1, "No deleted-items collect file for the Dirchange comparison: %s", error.AsString().c_str());
    }
    // The list is copied under the lock, which is released before the step is built; resources
    // added to the member later do not reach this step.
    std::list<COutputResources> resources;
    {
        auto_lock guard(m_csOutputResources);
        resources = m_listOutputResources;
    }
    auto ptrStep = MakeNoThrow<CPostProcessSQLiteDirChange>(resources, m_uBackupLevel, m_llReferenceTime, ptrDeletedItems);
    // Kept for NewItemsInTheDeletedItemsGroup and GetScanStats, which read the step's counts.
    m_ptrDirChangeStep = ptrStep;
    // As on the flat image's road: the job-wide ancestor writer exists from this step on, so that
    // the compaction writes the "?f?" lines of the ancestors of the collected items and of the
    // comparison's new items.
    std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors = GetAncestorConsumer();
    if (ptrStep)
    {
        ptrStep->SetAncestorWriter(ptrAncestors);
        // The same condition makes CreateDirChangeConsumer record the files' devices. The two must
        // change together, or the comparison would look for identities the rows do not hold.
        ptrStep->SetFilesByIdentity(!SelectsByChangeTime());
    }
    // Rows still waiting in the buffers are written out before the step is handed over, since the
    // comparison works on the store's rows.
    error = ptrStore->FlushBuffer();
    if (error.IsError())
        LOG(-1, "Flushing the Dirchange buffers failed: %s", error.AsString().c_str());
    // Opening the store does not set its current name, so the comparison gets it from here, taken
    // from the factory of the last GetFileNameFactory call.
    if (m_ptrFileNameFactory)
        ptrStore->SetCurrentDirchangeName(m_ptrFileNameFactory->ConsolidatedDirChangeTemp());
    return ptrStep;
}

std::shared_ptr<IPostProcessResultFolder> CScanJobFileSystemCallbackSQLiteDirchange::GetPostProcessResultFolderInterface()
{
    CSQLiteDirchangePtr ptrStore;
    if (CSQLiteDirchangeCtx::GetDirchange(ptrStore).IsError())
        return CUnixScanJobCallback::GetPostProcessResultFolderInterface();
    return std::make_shared<CPostProcessResultFolderSQLiteDirchange>();
}

int64_t CScanJobFileSystemCallbackSQLiteDirchange::NewItemsInTheDeletedItemsGroup() const
{
    int64_t llNew = 0;
    uint64_t ullNewFolders = 0, ullNewBytes = 0;
    // Without a step the result is 0. GetNewItems also fills in folders and bytes, which are not
    // needed here.
    if (m_ptrDirChangeStep)
        m_ptrDirChangeStep->GetNewItems(llNew, ullNewFolders, ullNewBytes);
    return llNew;
}

CZuError CScanJobFileSystemCallbackSQLiteDirchange::GetScanStats(int& nResources, int& nCollectFiles, long long& llItems,
                                                                unsigned long long& ullDataSize,
                                                                unsigned long long& ullFolders, long long& llDeletedItems)
{
    CZuError error =
        CUnixScanJobCallback::GetScanStats(nResources, nCollectFiles, llItems, ullDataSize, ullFolders, llDeletedItems);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!m_ptrDirChangeStep)
        return CZuError::Success();
    int64_t llNew = 0;
    uint64_t ullNewFolders = 0, ullNewBytes = 0;
    m_ptrDirChangeStep->GetNewItems(llNew, ullNewFolders, ullNewBytes);
    // New items found by the comparison are counted by the Unix callback among the deleted ones,
    // so they are moved across. With 100 items, 12 deleted and 5 new, the result is 105 items and
    // 7 deleted. Folders and bytes are only added, as no other figure here contains them.
    llDeletedItems -= llNew;
    llItems += llNew;
    ullFolders += ullNewFolders;
    ullDataSize += ullNewBytes;
    return CZuError::Success();
}
