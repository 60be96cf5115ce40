#include "Platform/ScanEngine/CFlatCollectFile.h"

#include <set>

#include "Base/CLogWriter.h"
#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

// Closing: the data of every file is written and made durable before any file is renamed into
// place; the syncs of the files of a pass run side by side.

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

CZuError CFlatCollectFile::CloseWithJobFiles()
{
    std::unique_ptr<CAtomicFileWriter> ptrWriter;
    CZuError e = Detach(ptrWriter);
    if (e.IsError())
        return e.Push(FXLOC);
    if (!ptrWriter || CStateFileSet::Defer(ptrWriter))
        return CZuError::Success();
    // No job's set is open: the file goes in place now, as Close puts it.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ptrWriter = std::move(ptrWriter);
    }
    e = ClosePass({this});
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

    // 2. All of them durable, side by side, then the renames, each folder synced once.
    std::vector<CAtomicFileWriter*> pointers;
    for (const auto& ptrWriter : writers)
        pointers.push_back(ptrWriter.get());
    std::vector<CZuError> committed;
    CAtomicFileWriter::CommitTogether(pointers, committed);
    for (size_t i = 0; i < writers.size(); ++i)
    {
        if (committed[i].IsError())
            report(committed[i].Push(FXLOC, "Closing collect file [%s] failed", owners[i]->m_strFileName.c_str()));
        else
            owners[i]->NoteCommitted();
    }
    return first;
}
