#include "Platform/ScanEngine/CFlatCollectFile.h"

#include <set>

#include "Base/CLogWriter.h"
#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

// Closing: the data of every file is written and made durable before any file is renamed into
// place; the syncs of the files of a pass run side by side. A file handed to the job's set
// (CloseWithJobFiles) goes in place with the job's other work files; a later Close of it, by any
// writer of the same name, puts it in place at once.

CZuError CFlatCollectFile::Detach(std::unique_ptr<CAtomicFileWriter>& ptrWriter)
{
    ptrWriter.reset();
    m_bAccepting.store(false);
    if (m_bThreadBlocks)
        MergeBlocks();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ptrWriter)
    {
        // The file may be held by the job's set, whole in its temporary file.
        ptrWriter = CStateFileSet::TakeBack(m_strFileName);
        if (ptrWriter && !HeldUnchangedLocked(*ptrWriter))
            m_bSplitForm.store(false);
        return CZuError::Success();
    }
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

bool CFlatCollectFile::HeldUnchangedLocked(const CAtomicFileWriter& writer) const
{
    return m_bHeldInForm && m_pHeldWriter == &writer && m_ullHeldSize == writer.GetSize();
}

bool CFlatCollectFile::HandOver(std::unique_ptr<CAtomicFileWriter>& ptrWriter)
{
    const CAtomicFileWriter* pWriter = ptrWriter.get();
    const uint64_t ullSize = pWriter->GetSize();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!CStateFileSet::Defer(ptrWriter))
        return false;
    // Only this writer's own content, handed back unchanged, keeps the split form.
    m_pHeldWriter = pWriter;
    m_ullHeldSize = ullSize;
    m_bHeldInForm = m_bSplitForm.load();
    return true;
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
    CZuError e = ClosePassWithJobFiles({this});
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}

CZuError CFlatCollectFile::ClosePass(const std::vector<CFlatCollectFile*>& files)
{
    return CloseFiles(files, false);
}

CZuError CFlatCollectFile::ClosePassWithJobFiles(const std::vector<CFlatCollectFile*>& files)
{
    return CloseFiles(files, true);
}

CZuError CFlatCollectFile::CloseFiles(const std::vector<CFlatCollectFile*>& files, bool bWithJobFiles)
{
    CZuError first;
    auto report = [&first](CZuError e) {
        if (!first.IsError())
            first = e;
        else
            LOG(-1, "%s", e.AsString().c_str());
    };

    // 1. Every file's lines reach its temporary file; with the job's files, each is handed to the
    // job's open set (no set open: committed here like the others).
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
        else if (ptrWriter && !(bWithJobFiles && pFile->HandOver(ptrWriter)))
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
