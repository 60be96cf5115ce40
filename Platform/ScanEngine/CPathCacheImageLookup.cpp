#include "Platform/ScanEngine/CPathCacheImageLookup.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CPathCacheFolderWindow.h"
#include "Platform/ScanEngine/CDirChangeUnseenMark.h"

namespace
{
std::atomic<size_t> g_windowBudget{CPathCacheImageLookup::kDefaultWindowBudget};
// Memory held by the windows alive (reserved while one is made).
std::atomic<size_t> g_windowBytes{0};
// Windows no thread searches kept for threads that come back to their folders.
const size_t kKeepIdle = 4;
} // namespace

// What a thread searches in: its folder (the folder of its last path), the window of it, and
// what it learned of the folder so far.
struct CPathCacheImageLookup::SThreadState
{
    std::string folder;
    bool bHasFolder = false;
    WindowPtr ptrWindow;
    // This thread makes no window of the folder (one made by another meanwhile is taken).
    bool bNoWindow = false;
    uint32_t nReads = 0;
    bool bBlocksKnown = false;
    size_t nBlocks = 0;
    std::vector<CPathCacheSortedFile::SByteRange> ranges;
    uint64_t ullSeenWindows = 0;
    std::string scratch;
    CPathCacheRecord record;
};

// One folder whose window some thread wanted: the window once made.
struct CPathCacheImageLookup::SEntry
{
    std::mutex makeLock;  // held while the window is made
    WindowPtr ptrWindow;  // the rest under the look-up's m_lock
    uint64_t ullMade = 0;  // when it was made, in windows made
};

CPathCacheImageLookup::CPathCacheImageLookup(std::shared_ptr<const CPathCacheSortedFile> ptrImage)
    : m_ptrImage(std::move(ptrImage))
{
}

CPathCacheImageLookup::~CPathCacheImageLookup() {}

void CPathCacheImageLookup::SetWindowBudget(size_t nBytes)
{
    g_windowBudget.store(nBytes);
}

size_t CPathCacheImageLookup::GetWindowBudget()
{
    return g_windowBudget.load();
}

size_t CPathCacheImageLookup::GetWindowBytes()
{
    return g_windowBytes.load();
}

CPathCacheImageLookup::SThreadState& CPathCacheImageLookup::StateFor(std::string_view path, bool& bInFolder) const
{
    SThreadState& state = m_threads.Get();
    const size_t slash = path.rfind('/');
    bInFolder = slash != std::string_view::npos && path.size() > 1 && !m_ptrImage->HasSequenceNumbers();
    if (!bInFolder)
        return state;
    const std::string_view folder = path.substr(0, slash == 0 ? 1 : slash);
    if (state.bHasFolder && state.folder == folder)
        return state;
    state.folder.assign(folder.data(), folder.size());
    state.bHasFolder = true;
    state.ptrWindow.reset();
    state.bNoWindow = false;
    state.nReads = 0;
    state.bBlocksKnown = false;
    state.nBlocks = 0;
    state.ullSeenWindows = 0;
    return state;
}

CZuError CPathCacheImageLookup::FindKind(std::string_view path, char& kind, bool& bFound) const
{
    bool bInFolder = false;
    SThreadState& state = StateFor(path, bInFolder);
    if (bInFolder && state.ptrWindow)
    {
        kind = state.ptrWindow->Find(CPathCacheFolderWindow::EncodedName(path, state.scratch));
        bFound = kind != 0;
        return CZuError::Success();
    }
    bool bRead = false;
    CZuError error = m_ptrImage->Find(path, state.record, bFound, &bRead);
    if (error.IsError())
        return error.Push(FXLOC);
    if (bFound)
        kind = CDirChangeUnseenMark::IsIn(state.record.info) ? CPathCacheRecord::UnseenKind(state.record.kind)
                                                              : state.record.kind;
    if (bInFolder && bRead)
        AfterBlockRead(state);
    return CZuError::Success();
}

CZuError CPathCacheImageLookup::Find(std::string_view path, CPathCacheRecord& record, bool& bFound) const
{
    bool bInFolder = false;
    SThreadState& state = StateFor(path, bInFolder);
    // The window tells an entry the folder lacks; the record of one it holds is in its block.
    if (bInFolder && state.ptrWindow && !state.ptrWindow->Find(CPathCacheFolderWindow::EncodedName(path, state.scratch)))
    {
        bFound = false;
        return CZuError::Success();
    }
    bool bRead = false;
    CZuError error = m_ptrImage->Find(path, record, bFound, &bRead);
    if (error.IsError())
        return error.Push(FXLOC);
    if (bInFolder && bRead && !state.ptrWindow)
        AfterBlockRead(state);
    return CZuError::Success();
}

void CPathCacheImageLookup::AfterBlockRead(SThreadState& state) const
{
    ++state.nReads;
    if (state.nReads < kReadsBeforeWindow / 2)
        return;
    const uint64_t ullMade = m_ullWindowsMade.load(std::memory_order_acquire);
    if (ullMade != state.ullSeenWindows)
    {
        state.ullSeenWindows = ullMade;
        if (TakeMadeWindow(state))
            return;
    }
    if (state.bNoWindow || state.nReads < kReadsBeforeWindow)
        return;
    if (!state.bBlocksKnown)
    {
        m_ptrImage->FindFolderBlocks(state.folder, state.ranges, state.nBlocks);
        state.bBlocksKnown = true;
    }
    if (state.nBlocks > size_t(state.nReads) * kBlocksPerRead)
        return;
    MakeWindow(state);
}

bool CPathCacheImageLookup::TakeMadeWindow(SThreadState& state) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_entries.find(state.folder);
    if (it == m_entries.end() || !it->second->ptrWindow)
        return false;
    state.ptrWindow = it->second->ptrWindow;
    return true;
}

void CPathCacheImageLookup::MakeWindow(SThreadState& state) const
{
    std::shared_ptr<SEntry> ptrEntry;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        DropUnusedLocked(kKeepIdle);
        std::shared_ptr<SEntry>& slot = m_entries[state.folder];
        if (!slot)
            slot = std::make_shared<SEntry>();
        ptrEntry = slot;
    }
    // One thread makes a folder's window; the others that want it meanwhile go on searching in
    // blocks and take it once it is made.
    std::unique_lock<std::mutex> making(ptrEntry->makeLock, std::try_to_lock);
    if (!making.owns_lock())
    {
        state.bNoWindow = true;
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (ptrEntry->ptrWindow)
        {
            state.ptrWindow = ptrEntry->ptrWindow;
            return;
        }
    }
    // The window's memory is taken from the budget as it grows; a folder that does not fit is
    // searched in blocks by this thread (another may find room later).
    std::unique_ptr<CPathCacheFolderWindow> ptrNew(
        new CPathCacheFolderWindow(CPathCacheFolderWindow::EncodedPrefix(state.folder)));
    size_t nReserved = 0;
    bool bFits = true;
    CZuError error = ReadWindow(state, *ptrNew, nReserved, bFits);
    if (error.IsError() || !bFits)
    {
        g_windowBytes.fetch_sub(nReserved);
        // The searches in blocks go on, and tell what fails there.
        if (error.IsError())
            LOG(1, "No window of the folder [%s] of the dir-change image: %s", state.folder.c_str(),
                error.AsString().c_str());
        state.bNoWindow = true;
        return;
    }
    const size_t nBytes = ptrNew->GetBytes();
    g_windowBytes.fetch_add(nBytes);
    g_windowBytes.fetch_sub(nReserved);
    WindowPtr ptrWindow(ptrNew.release(), [nBytes](const CPathCacheFolderWindow* pWindow) {
        delete pWindow;
        g_windowBytes.fetch_sub(nBytes);
    });
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ptrEntry->ptrWindow = ptrWindow;
        ptrEntry->ullMade = m_ullWindowsMade.fetch_add(1, std::memory_order_release) + 1;
    }
    state.ptrWindow = ptrWindow;
}

CZuError CPathCacheImageLookup::ReadWindow(const SThreadState& state, CPathCacheFolderWindow& window,
                                           size_t& nReserved, bool& bFits) const
{
    // Room is taken ahead in steps, so that the budget is asked once in many lines.
    const size_t kStep = size_t(256) << 10;
    auto fits = [&]() {
        const size_t nNeed = window.GetBytes();
        if (nNeed <= nReserved)
            return true;
        const size_t nMore = nNeed - nReserved + kStep;
        if (!Reserve(nMore))
            return false;
        nReserved += nMore;
        return true;
    };
    bFits = fits();
    for (const CPathCacheSortedFile::SByteRange& range : state.ranges)
    {
        if (!bFits)
            break;
        CPathCacheSortedFile::CCursor cursor(m_ptrImage,
                                             size_t(std::min<uint64_t>(range.end - range.begin,
                                                                       CPathCacheSortedFile::CCursor::kReadBytes)));
        cursor.Limit(range.begin, range.end);
        for (uint32_t nLines = 1;; ++nLines)
        {
            bool bEnd = false;
            CZuError error = cursor.NextLineText(bEnd);
            if (error.IsError())
                return error.Push(FXLOC);
            if (bEnd)
                break;
            window.AddLine(cursor.GetLineText());
            if (nLines % 1024 == 0 && !(bFits = fits()))
                break;
        }
    }
    if (bFits && (bFits = fits()))
    {
        // Names in the slots where the budget has room for them as it stands (while the slots
        // are filled, the names read are still held too): no window is let go of for that. The
        // compact form otherwise.
        const size_t nInline = window.GetInlineBytes() + window.GetBytes();
        bool bInline = nInline <= nReserved;
        if (!bInline && Reserve(nInline - nReserved, false))
        {
            nReserved = nInline;
            bInline = true;
        }
        window.Finish(bInline);
    }
    return CZuError::Success();
}

bool CPathCacheImageLookup::Reserve(size_t nBytes, bool bMayDrop) const
{
    const size_t budget = g_windowBudget.load();
    for (int attempt = 0; attempt < (bMayDrop ? 2 : 1); ++attempt)
    {
        size_t held = g_windowBytes.load();
        while (held + nBytes <= budget)
        {
            if (g_windowBytes.compare_exchange_weak(held, held + nBytes))
                return true;
        }
        if (attempt == 0)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            DropUnusedLocked(0);
        }
    }
    return false;
}

void CPathCacheImageLookup::DropUnusedLocked(size_t nKeep) const
{
    // An entry is in use while a thread makes its window or searches in it: the copies of both
    // pointers are taken under m_lock, so a count of one here stays one.
    std::vector<uint64_t> idle;
    for (const auto& entry : m_entries)
        if (entry.second.use_count() == 1 && (!entry.second->ptrWindow || entry.second->ptrWindow.use_count() == 1))
            idle.push_back(entry.second->ullMade);
    if (idle.size() <= nKeep)
        return;
    uint64_t ullOldestKept = UINT64_MAX;
    if (nKeep > 0)
    {
        std::nth_element(idle.begin(), idle.begin() + nKeep - 1, idle.end(), std::greater<uint64_t>());
        ullOldestKept = idle[nKeep - 1];
    }
    for (auto it = m_entries.begin(); it != m_entries.end();)
    {
        const bool bDrop = it->second.use_count() == 1 &&
                           (!it->second->ptrWindow || it->second->ptrWindow.use_count() == 1) &&
                           it->second->ullMade < ullOldestKept;
        it = bDrop ? m_entries.erase(it) : std::next(it);
    }
}
