/*
 * Holds the running job's change store and what the later comparison needs to know about it. Init
 * opens the container and its writer, CreateCurrentDirchangeBuffer hands out buffers that share
 * that writer, and FlushBuffer and IndexCurrentDirchange make the rows ready for comparing.
 * Collect marks are noted in memory during the comparison and written afterwards, at the latest by
 * Close, which then marks the store complete. One mutex guards the container and most of the
 * shared state, while the check of the previous store runs on its own thread and is synchronized
 * by joining it.
 */
#include "Scan/Dirchange/CSQLiteDirchange.h"

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Dirchange/CContentContainerFormatter.h"

namespace
{
// Lets the queries tell a missing row, which is an ordinary answer, from a real failure of the
// store.
bool IsNotFound(const CZuError& error)
{
    return FXErrorUtil::IsWin32(error, FXWin32::kNotFound);
}
}  // namespace

CSQLiteDirchange::CSQLiteDirchange() : m_bInitialized(false), m_llJobId(0), m_bOwnerSet(false) {}

CSQLiteDirchange::~CSQLiteDirchange()
{
    // The check only reads the previous store: a job ending without a comparison waits for it
    // here, and its outcome goes with the object.
    if (m_ptrPreviousCheck)
        FXErrorUtil::Ignore(m_ptrPreviousCheck->Join(), FXLOC, "no comparison waits for the check");
}

CZuError CSQLiteDirchange::StartPreviousDirchangeCheck(const std::string& strPath,
                                                       const std::function<void(const CZuError&)>& onDamaged)
{
    // A check started before (for an earlier preparation) gives way to this one.
    if (m_ptrPreviousCheck)
        FXErrorUtil::Ignore(m_ptrPreviousCheck->Join(), FXLOC, "this check replaces the earlier one");
    // The earlier check's outcome is discarded and its handler is never called, since both are
    // replaced here.
    m_ptrPreviousCheck.reset();
    m_onPreviousDamaged = onDamaged;
    m_previousCheck = CZuError::Success();
    // Set before the thread is tried, as an outcome will exist either way: from the thread or from
    // the check made in place.
    m_bPreviousCheckStarted = true;
    // The path is captured by value because the thread can outlive the caller's string. The
    // captured object stays valid because the destructor joins the thread.
    auto ptrCheck = std::make_unique<CScanThreads::CBackground>([this, strPath] {
        m_previousCheck = KJ::CContentContainer::CheckComplete(strPath, true);
    });
    if (!ptrCheck->IsStarted())
    {
        // No thread: checked here, as the comparison needs it.
        m_previousCheck = KJ::CContentContainer::CheckComplete(strPath, true);
        // Success means only that the check was made. Damage it found is reported by
        // WaitPreviousDirchangeCheck.
        return CZuError::Success();
    }
    m_ptrPreviousCheck = std::move(ptrCheck);
    return CZuError::Success();
}

CZuError CSQLiteDirchange::WaitPreviousDirchangeCheck()
{
    // No check ran (a full job, or none was asked for): the pages are not known to be whole.
    if (!m_bPreviousCheckStarted)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "The previous store's pages were not checked");
    if (m_ptrPreviousCheck)
    {
        // m_previousCheck is written by the thread without a lock, so it may be read only after
        // this join. An exception from the check counts as a failed check.
        const CZuError thrown = m_ptrPreviousCheck->Join();
        m_ptrPreviousCheck.reset();
        if (thrown.IsError())
            m_previousCheck = thrown;
    }
    if (m_previousCheck.IsError() && m_onPreviousDamaged)
        m_onPreviousDamaged(m_previousCheck);
    // The handler is dropped after the first wait, so a second wait returns the same outcome
    // without reporting the damage again.
    m_onPreviousDamaged = nullptr;
    CZuError outcome = m_previousCheck;
    if (outcome.IsError())
        return outcome.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSQLiteDirchange::NotInitialized(const FXCodeLocation& location, const char* what) const
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kErrorsEncountered, "Current SQLiteDirchange Object is not initialized. %s", what);
}

CZuError CSQLiteDirchange::Init(const std::string& strPath, const std::string& strSubclient, int64_t llJobId, int nLevel)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A repeated call succeeds and ignores its arguments: the store opened first stays in use
    // until Close.
    if (m_bInitialized)
        return CZuError::Success();
    m_strSubclient = strSubclient;
    m_llJobId = llJobId;
    m_nLevel = nLevel;
    KJ::CContentContainerPtr ptrContainer = MakeNoThrow<KJ::CContentContainer>();
    if (!ptrContainer)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = ptrContainer->SetName(strPath);
    if (!error.IsError())
        error = ptrContainer->OpenExistingOrCreate();
    if (error.IsError())
        return error.Push(FXLOC);
    CContentContainerWriterPtr ptrWriter = MakeNoThrow<CContentContainerWriter>(ptrContainer);
    if (!ptrWriter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The members are set only when both the container and its writer exist, so a failed Init
    // leaves the object uninitialized and can be called again.
    m_ptrContainer = ptrContainer;
    m_ptrWriter = ptrWriter;
    m_bInitialized = true;
    return CZuError::Success();
}

// Needs Init and a formatter beforehand. The buffers share one writer, which brings the batches of
// different scan threads into a single sequence of transactions.
CZuError CSQLiteDirchange::CreateCurrentDirchangeBuffer(CContentContainerBufferPtr& ptrBuffer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bInitialized)
        return NotInitialized(FXLOC, "Cannot create buffer.");
    if (!m_ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No SQLiteDirchange Formatter Assigned. Cannot create buffer.");
    CContentContainerBufferPtr ptrNew = MakeNoThrow<CContentContainerBuffer>(m_ptrWriter);
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = ptrNew->SetFormatter(m_ptrFormatter);
    if (error.IsError())
        return error.Push(FXLOC);
    // Kept here as well as by the caller, so that FlushBuffer and Close also reach buffers that
    // belong to no output group.
    m_buffers.push_back(ptrNew);
    ptrBuffer = ptrNew;
    return CZuError::Success();
}

CZuError CSQLiteDirchange::SetCurrentDirchangeFormatter(const IContentContainerFormatterPtr& ptrFormatter)
{
    m_ptrFormatter = ptrFormatter;
    return CZuError::Success();
}

CZuError CSQLiteDirchange::IsFolderItemPresentInCurrentDirchange(const CItemPtr& ptrItem, bool& bPresent)
{
    // Cleared first, so the caller reads false whenever an error is returned.
    bPresent = false;
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bInitialized)
        return NotInitialized(FXLOC, "Cannot query.");
    // Row ids start at 1, so the initial -1 can never pass for a folder that was found.
    int64_t llId = -1;
    CZuError error =
        m_ptrContainer->QueryFolderId(CContentContainerBuffer::FolderPath(ptrItem->GetSourceFullyQualifiedItemName()), llId);
    if (IsNotFound(error))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC);
    bPresent = llId >= 1;
    return CZuError::Success();
}

// Works like the folder query, but QueryFile takes the full path and finds the parent's id along
// with the file's. A missing row is a successful answer of false.
CZuError CSQLiteDirchange::IsFileItemPresentInCurrentDirchange(const CItemPtr& ptrItem, bool& bPresent)
{
    bPresent = false;
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bInitialized)
        return NotInitialized(FXLOC, "Cannot query.");
    int64_t llParentId = -1, llFileId = -1;
    CZuError error = m_ptrContainer->QueryFile(ptrItem->GetSourceFullyQualifiedItemName(), llParentId, llFileId);
    if (IsNotFound(error))
        return CZuError::Success();
    if (error.IsError())
        return error.Push(FXLOC);
    bPresent = llFileId >= 1;
    return CZuError::Success();
}

// A file is looked up in two steps, the parent folder's id and then the name within that folder,
// because this form of QueryFile also returns the document that carries the collect mark. A
// missing parent settles the answer without the second query.
CZuError CSQLiteDirchange::CheckIfItemIsAddedToCollect(const CItemPtr& ptrItem, bool& bPresent, bool& bAddedToCollect)
{
    bPresent = false;
    bAddedToCollect = false;
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bInitialized)
        return NotInitialized(FXLOC, "Cannot query.");
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    if (ptrItem->IsFolder())
    {
        int64_t llId = -1;
        CZuError error = m_ptrContainer->QueryFolderId(CContentContainerBuffer::FolderPath(strPath), llId);
        if (IsNotFound(error))
            LOG(3, "Item [%s] is not present in Dirchange", strPath.c_str());
        else if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }
    const std::string strParent = CContentContainerBuffer::FolderPath(ptrItem->GetSourceFullyQualifiedParentFolder());
    int64_t llParentId = -1;
    CZuError error = m_ptrContainer->QueryFolderId(strParent, llParentId);
    if (IsNotFound(error))
    {
        LOG(3, "Item's Parent Folder [%s] is not present in Dirchange", strParent.c_str());
        return CZuError::Success();
    }
    if (error.IsError())
        return error.Push(FXLOC);
    // The parent folder comes from the item itself, so the split serves only to get the last part
    // of the path.
    std::string strFolder, strName, strDocument;
    FXErrorUtil::Ignore(FXPath::SplitParentPath(strPath, strFolder, strName), FXLOC, "only the name is used");
    int64_t llId = -1, llTimeStamp = 0;
    error = m_ptrContainer->QueryFile(llParentId, strName, llId, strDocument, llTimeStamp);
    if (IsNotFound(error))
    {
        LOG(3, "Item [%s] is not present in Dirchange", strPath.c_str());
        return CZuError::Success();
    }
    if (error.IsError())
        return error.Push(FXLOC);
    bPresent = true;
    bAddedToCollect = CContentContainerFormatter::HasCollectMark(strDocument);
    if (bAddedToCollect)
        LOG(3, "Item has been already added to collect, skip %s.", strPath.c_str());
    return CZuError::Success();
}

// Only remembers the row; WriteCollectMarks changes the store later. A path without a row is an
// error here, unlike in the queries above, because the mark would be lost.
CZuError CSQLiteDirchange::NoteItemAddedToCollect(const std::string& strPath)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bInitialized)
        return NotInitialized(FXLOC, "Cannot update.");
    // The file's id from the index alone; the comparison reads the store meanwhile, and the rows
    // are rewritten afterwards in the order of their ids (one pass over the table).
    int64_t llParentId = -1, llId = -1;
    CZuError error = m_ptrContainer->QueryFile(strPath, llParentId, llId);
    if (IsNotFound(error))
        LOG(3, "Item [%s] is not present in Dirchange", strPath.c_str());
    if (error.IsError())
        return error.Push(FXLOC);
    if (llId < 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Item [%s] has the row id %lld", strPath.c_str(),
                                       (long long)llId);
    // The row id is the index into the marks, so slot 0 stays unused; ids below 1 were refused
    // above, before the conversion to an unsigned type.
    const size_t nId = size_t(llId);
    // Doubling keeps repeated growth cheap. From empty, id 5 gives 6 slots, id 6 then gives 12,
    // and id 20 gives 24, as twice 12 is more than the 21 needed.
    if (nId >= m_collectMarks.size())
        m_collectMarks.resize(std::max(nId + 1, m_collectMarks.size() * 2), false);
    // Noting the same file twice counts once, so m_nCollectMarks equals the number of slots that
    // are set.
    if (!m_collectMarks[nId])
        ++m_nCollectMarks;
    m_collectMarks[nId] = true;
    LOG(3, "Noted [%s] item metadata <Collect = True>", strPath.c_str());
    return CZuError::Success();
}

CZuError CSQLiteDirchange::WriteCollectMarks()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return WriteCollectMarksLocked();
}

// The caller must hold m_lock. The mutex is not recursive, so Close, which already holds it, calls
// this method and not WriteCollectMarks.
CZuError CSQLiteDirchange::WriteCollectMarksLocked()
{
    // Tested before the initialization check, so a call with nothing noted succeeds even without
    // an open store.
    if (m_nCollectMarks == 0)
        return CZuError::Success();
    if (!m_bInitialized)
        return NotInitialized(FXLOC, "Cannot update.");
    if (!m_ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No SQLiteDirchange Formatter Assigned.");
    CZuError error = CZuError::Success();
    FX::CDatabaseTransactionPtr ptrTransaction;
    size_t nInTransaction = 0;
    std::string strDocument;
    for (size_t nId = 1; nId < m_collectMarks.size() && !error.IsError(); ++nId)
    {
        if (!m_collectMarks[nId])
            continue;
        // Opened only when a mark is found, and again for the first mark after a commit, so no
        // empty transaction is started.
        if (!ptrTransaction)
            error = m_ptrContainer->GetTransaction(ptrTransaction);
        if (!error.IsError())
            error = m_ptrContainer->QueryFileMetadata(int64_t(nId), strDocument);
        // The document is read, changed and written back whole, which keeps its other attributes.
        if (!error.IsError())
            error = m_ptrFormatter->UpdateMetadata(strDocument, IContentContainerFormatter::eCollectState, 1);
        if (!error.IsError())
            error = m_ptrContainer->UpdateFileMetadata(int64_t(nId), strDocument);
        // Only rows updated without error count toward the limit. Committing in portions bounds
        // the size of a transaction, but portions already committed stay in the store if a later
        // one fails.
        if (!error.IsError() && ++nInTransaction == kMarksPerTransaction)
        {
            error = ptrTransaction->Commit();
            ptrTransaction.reset();
            nInTransaction = 0;
        }
        if (error.IsError())
            error.Push(FXLOC, "Cannot mark the file row %zu of [%s] collected", nId, m_ptrContainer->GetName().c_str());
    }
    if (!error.IsError() && ptrTransaction)
        error = ptrTransaction->Commit();
    // A failed transaction is rolled back as it is released; its marks stay noted.
    ptrTransaction.reset();
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(1, "Marked %zu file row(s) of [%s] collected", m_nCollectMarks, m_ptrContainer->GetName().c_str());
    // Reached only when every mark is committed. After a failure all of them stay noted, so the
    // next call starts again from the lowest id and sets rows already marked to the same state.
    m_collectMarks.clear();
    m_collectMarks.shrink_to_fit();
    m_nCollectMarks = 0;
    return CZuError::Success();
}

CZuError CSQLiteDirchange::FlushBuffer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Stops at the first buffer that fails; the comparison must not run on a store that lacks
    // rows.
    for (const CContentContainerBufferPtr& ptrBuffer : m_buffers)
    {
        CZuError error = ptrBuffer->FlushItems();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

// Call after FlushBuffer: rows added later would be missing when the folders that no walk read are
// determined.
CZuError CSQLiteDirchange::IndexCurrentDirchange()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bInitialized)
        return NotInitialized(FXLOC, "Cannot index.");
    CZuError error = m_ptrContainer->BuildIndex();
    // Every row is written: the comparison tells the folders no walk read.
    if (!error.IsError())
        error = m_ptrContainer->MarkNotWalkedFolders();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// The order is fixed: buffers first, then the collect marks, and the completion mark last. An
// error at any step returns before the store is marked complete, and m_bInitialized stays true.
CZuError CSQLiteDirchange::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const CContentContainerBufferPtr& ptrBuffer : m_buffers)
    {
        CZuError error = ptrBuffer->Close();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (!m_bInitialized)
        return CZuError::Success();
    // Every batch is written (the buffers' Close waited for them): the writer's thread ends.
    m_ptrWriter.reset();
    // A store marked complete holds every collect mark noted.
    CZuError error = WriteCollectMarksLocked();
    if (!error.IsError())
        error = m_ptrContainer->MarkCompleteAndClose(m_strSubclient, m_llJobId, m_nLevel);
    if (error.IsError())
        return error.Push(FXLOC);
    // From here on the queries fail as not initialized, and another Close only goes through the
    // buffers again.
    m_bInitialized = false;
    return CZuError::Success();
}

void CSQLiteDirchange::SetPreviousDirchangeOwner(const KJ::CContentContainerOwner& owner)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_previousOwner = owner;
    m_bOwnerSet = true;
}

// The owner is copied out even when none was set, so the caller must go by the return value.
bool CSQLiteDirchange::GetPreviousDirchangeOwner(KJ::CContentContainerOwner& owner)
{
    std::lock_guard<std::mutex> lock(m_lock);
    owner = m_previousOwner;
    return m_bOwnerSet;
}

void CSQLiteDirchange::SetContentRoots(const std::vector<std::string>& roots)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_contentRoots = roots;
}

std::vector<std::string> CSQLiteDirchange::GetContentRoots()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_contentRoots;
}

void CSQLiteDirchange::RecordUnreadPath(const std::string& strPath)
{
    // Brought into the form the folder lookups use, so that the path can be matched with the
    // store's folders.
    const std::string strKept = CContentContainerBuffer::FolderPath(strPath);
    LOG(3, "Dirchange: [%s] could not be read in this scan; its earlier entries are kept", strKept.c_str());
    std::lock_guard<std::mutex> lock(m_lock);
    m_unread.insert(strKept);
}

std::vector<std::string> CSQLiteDirchange::GetUnreadPaths()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::vector<std::string>(m_unread.begin(), m_unread.end());
}

// Calls add up: the roots of each call join those noted before, and the flag is not taken back.
void CSQLiteDirchange::KeepEntriesOutside(const std::vector<std::string>& roots)
{
    LOG(0, "Dirchange: paths were left unwalked; the earlier entries outside the %zu root(s) this scan walked are "
           "kept", roots.size());
    std::lock_guard<std::mutex> lock(m_lock);
    // Kept apart from the roots because an empty list has a meaning of its own: with no root
    // walked, every earlier entry lies outside and is to be kept.
    m_bKeepOutside = true;
    for (const std::string& strRoot : roots)
        if (!strRoot.empty())
            m_walkedRoots.insert(CContentContainerBuffer::FolderPath(strRoot));
}

// The roots are replaced in the caller's vector whatever the result; they apply only when true is
// returned.
bool CSQLiteDirchange::GetRootsIfKeptOutside(std::vector<std::string>& roots)
{
    std::lock_guard<std::mutex> lock(m_lock);
    roots.assign(m_walkedRoots.begin(), m_walkedRoots.end());
    return m_bKeepOutside;
}
