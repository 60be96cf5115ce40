#include "Platform/ScanEngine/CFlatCollectFile.h"

#include <atomic>
#include <set>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CScanThreads.h"

// Closing: the data of every file is written and made durable before any file is renamed into
// place; the syncs of the files of a pass run side by side.

namespace
{
const size_t kMaxSyncThreads = 16;

// Runs work(0) ... work(n - 1) on up to kMaxSyncThreads threads (the scan threads' helper: every
// exception is caught and every thread joined; fewer threads when no more can be started).
// Answers the error of the first thread that threw.
template <typename TWork>
CZuError RunSideBySide(size_t n, const TWork& work)
{
    std::atomic<size_t> next(0);
    const size_t wanted = n < kMaxSyncThreads ? n : kMaxSyncThreads;
    return CScanThreads::Run(
        int(wanted > 0 ? wanted : 1),
        [&] {
            for (size_t i; (i = next.fetch_add(1)) < n;)
                work(i);
        },
        [](const CZuError&) {});
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

CZuError CFlatCollectFile::Detach(std::unique_ptr<CAtomicFileWriter>& ptrWriter)
{
    ptrWriter.reset();
    m_bAccepting.store(false);
    if (m_bThreadBlocks)
        MergeBlocks();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ptrWriter)
        return CZuError::Success();
    CZuError e = FlushLocked();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    if (e.IsError())
    {
        m_ptrWriter.reset(); // removes the temporary file
        m_writeError = CZuError::Success();
        return e.Push(FXLOC, "Closing collect file [%s] failed", m_strFileName.c_str());
    }
    ptrWriter = std::move(m_ptrWriter);
    return CZuError::Success();
}

CZuError CFlatCollectFile::Close()
{
    CZuError e = ClosePass({this});
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}

CZuError CFlatCollectFile::ClosePass(const std::vector<CFlatCollectFile*>& files)
{
    CZuError first;
    auto report = [&first](CZuError e) {
        if (!first.IsError())
            first = e;
        else
            LOG(-1, "%s", e.AsString().c_str());
    };

    // 1. Every file's lines reach its temporary file.
    std::set<CFlatCollectFile*> seen;
    std::vector<CFlatCollectFile*> owners;
    std::vector<std::unique_ptr<CAtomicFileWriter>> writers;
    for (CFlatCollectFile* pFile : files)
    {
        if (!pFile || !seen.insert(pFile).second)
            continue;
        std::unique_ptr<CAtomicFileWriter> ptrWriter;
        CZuError e = pFile->Detach(ptrWriter);
        if (e.IsError())
            report(e);
        else if (ptrWriter)
        {
            owners.push_back(pFile);
            writers.push_back(std::move(ptrWriter));
        }
    }

    // 2. All of them durable, side by side (a failed sync removes its temporary file).
    // A file whose sync never ran (its thread failed) is not taken for durable.
    std::vector<CZuError> synced(writers.size(), FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "The collect file was not synced"));
    CZuError ran = RunSideBySide(writers.size(), [&](size_t i) { synced[i] = writers[i]->Sync(); });
    if (ran.IsError())
        report(ran.Push(FXLOC, "Syncing the collect files of a pass failed"));

    // 3. Only then the renames, and each folder synced once so that the renames last.
    std::set<std::string> folders;
    for (size_t i = 0; i < writers.size(); ++i)
    {
        CZuError e = synced[i].IsError() ? synced[i] : writers[i]->Commit(false);
        if (e.IsError())
        {
            report(e.Push(FXLOC, "Closing collect file [%s] failed", owners[i]->m_strFileName.c_str()));
            continue;
        }
        owners[i]->NoteCommitted();
        if (folders.insert(FolderOf(owners[i]->m_strFileName)).second)
            CAtomicFileWriter::SyncFolderOf(owners[i]->m_strFileName);
    }
    return first;
}
