#include "Scan/CPostProcessCollectFiles.h"

#include <cerrno>
#include <set>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"

namespace
{
// Files of this size or more always count as holding content.
const uint64_t kSmallCollectFileBytes = 16;
}  // namespace

CPostProcessCollectFiles::CPostProcessCollectFiles(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                                   std::list<COutputResources>& outputResources)
    : m_ptrOptions(ptrOptions), m_outputResources(outputResources)
{
}

CPostProcessCollectFiles::~CPostProcessCollectFiles() {}

CZuError CPostProcessCollectFiles::Run()
{
    // Every writer is closed, even after a failure; the first failure is the step's result.
    CZuError first;
    auto keep = [&first](const CZuError& error) {
        if (!first.IsError())
            first = error;
    };
    // Every file closed in one pass and handed to the job's set of work files: the later steps
    // append to them, and they go in place with the job's other files (the syncs side by side,
    // each folder synced once). A file that could not be written whole is named in the error.
    std::vector<CFlatCollectFile*> files;
    for (COutputResources& record : m_outputResources)
        files.push_back(dynamic_cast<CFlatCollectFile*>(record.m_ptrCollectConsumer.get()));
    CZuError closed = CFlatCollectFile::ClosePassWithJobFiles(files);
    if (closed.IsError())
    {
        LOG(-1, "Closing the collect files failed, error=%s", closed.AsString().c_str());
        keep(closed.Push(FXLOC, "A collect file could not be written"));
    }
    // Files this step removed as empty: a writer shared by two records finds its file gone.
    std::set<std::string> removed;
    for (COutputResources& record : m_outputResources)
    {
        CFlatCollectFile* pCollect = dynamic_cast<CFlatCollectFile*>(record.m_ptrCollectConsumer.get());
        if (!pCollect)
        {
            LOG(3, "collect file %d is not set", record.m_nIndex);
            continue;
        }
        const std::string strFile = pCollect->GetFileName();
        // A collect file that was not written completely would send the backup a partial list.
        CZuError error = pCollect->CloseWithJobFiles();
        if (error.IsError())
        {
            LOG(-1, "Closing collect file %d (%s) failed, error=%s", record.m_nIndex, strFile.c_str(),
                error.AsString().c_str());
            keep(error.Push(FXLOC, "Collect file %d [%s] could not be written", record.m_nIndex, strFile.c_str()));
            continue;
        }
        if (strFile.empty())
        {
            LOG(3, "collect file %d has no file", record.m_nIndex);
            continue;
        }

        // A file the job's set holds is read in its temporary file.
        const std::string strHeld = CStateFileSet::HeldTemporaryPath(strFile);
        bool bEmpty = false;
        error = ShouldSkipCollectFile(strHeld.empty() ? strFile : strHeld, bEmpty);
        if (error.IsError())
        {
            // Gone: fine when nothing was collected into it (never created, or removed above as
            // empty); otherwise the items listed in it would not be backed up.
            const bool bHeldNothing = pCollect->tellp() == 0 && pCollect->getProcessedItemsCount() == 0;
            if (FXErrorUtil::IsErrNo(error, ENOENT) && (removed.count(strFile) != 0 || bHeldNothing))
            {
                LOG(3, "Collect file %d (%s) is absent and holds nothing", record.m_nIndex, strFile.c_str());
                continue;
            }
            LOG(-1, "ShouldSkipCollectFile failed for '%s', error=%s", strFile.c_str(), error.AsString().c_str());
            keep(error.Push(FXLOC, "Collect file %d [%s] of this job cannot be read back (%llu items)", record.m_nIndex,
                            strFile.c_str(), (unsigned long long)pCollect->getProcessedItemsCount()));
            continue;
        }
        if (!bEmpty || pCollect->getProcessedItemsCount() != 0)
            continue;
        LOG(0, "Collect file %d will be removed (%s), since it has no content", record.m_nIndex, strFile.c_str());
        // Not put in place, and no earlier file left under its name.
        const bool bHeld = CStateFileSet::Drop(strFile);
        error = FXFile::RemoveFile(strFile);
        if (error.IsError() && bHeld && FXErrorUtil::IsFileNotFound(error))
            error = CZuError::Success();
        if (error.IsError())
        {
            // The file stays with its record: later steps take it as a collect file without items.
            LOG(-1, "RemoveFile failed, error=%s", error.AsString().c_str());
            continue;
        }
        removed.insert(strFile);
        pCollect->resetCounts();
        record.m_ptrCollectConsumer.reset();
    }
    return first;
}

CZuError CPostProcessCollectFiles::ShouldSkipCollectFile(const std::string& strPath, bool& bEmpty)
{
    bEmpty = false;
    FXFile::CFileData data(strPath, FXFile::CFileData::eFullPath);
    if (!data.getFileInfo())
        return FXErrorUtil::ErrorErrNo(FXLOC, data.getLastError(), "Cannot read the status of [%s]", strPath.c_str());
    const uint64_t size = data.getSize();
    if (size == 0)
    {
        bEmpty = true;
        return CZuError::Success();
    }
    if (size >= kSmallCollectFileBytes)
        return CZuError::Success();

    // Read through the one safe-open path: a link or other non-regular file in place is refused.
    std::string text;
    CZuError error = FXFile::ReadWholeFile(strPath, text, size_t(kSmallCollectFileBytes));
    if (error.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "failed to open file [%s]: %s", strPath.c_str(),
                                       error.AsString(eErrorOutputText).c_str());
    bEmpty = true;
    int allowance = 2;
    size_t start = 0;
    while (allowance > 0 && start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        if (line == "/")
        {
            --allowance;
            continue;
        }
        bEmpty = false;
        break;
    }
    return CZuError::Success();
}
