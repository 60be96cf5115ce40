/*
 * Walks the output resources once, and for each closes the collect file, checks whether it is
 * empty and removes it if so. When the collect writer is also an archiving chain head, the
 * StubCollect file behind it gets the same treatment. Closing errors are remembered and returned
 * at the end, while errors in checking or removing are only logged. The order matters: a file is
 * closed before it is judged or removed, and the resource's pointer is cleared last.
 */
#include "Scan/Brindle/CPostProcessCollectFilesBrindle.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/Brindle/CStubCandidateConsumer.h"

namespace
{
// A failed removal only leaves an empty file behind, so it is logged and does not change the
// result of the step.
void RemoveLogged(const std::string& strFile)
{
    CZuError error = FXFile::RemoveFile(strFile);
    if (error.IsError())
        LOG(-1, "RemoveFile failed, error=%s", error.AsString().c_str());
}
}  // namespace

CPostProcessCollectFilesBrindle::CPostProcessCollectFilesBrindle(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                                                 std::list<COutputResources>& outputResources)
    : CPostProcessCollectFiles(ptrOptions, outputResources)
{
}

CPostProcessCollectFilesBrindle::~CPostProcessCollectFilesBrindle() {}

CZuError CPostProcessCollectFilesBrindle::Run()
{
    // Every file is closed, even after a failure; the first failed close is the step's result.
    CZuError first;
    for (COutputResources& resources : m_outputResources)
    {
        LOG(5, "Output resource [%d] SourceVolumePath=[%s], VolumeID=[%s], ptrCollect=[%p], ptrDirChange=[%p]",
            resources.m_nIndex, resources.m_strSourceVolume.c_str(), resources.m_strVolumeId.c_str(),
            static_cast<void*>(resources.m_ptrCollectConsumer.get()), static_cast<void*>(resources.m_ptrDirChangeConsumer.get()));
        std::shared_ptr<CFlatCollectFile> ptrCollect = getItemConsumerInstanceOf<CFlatCollectFile>(resources.m_ptrCollectConsumer);
        if (!ptrCollect)
        {
            LOG(3, "collect file %d is not set", resources.m_nIndex);
            continue;
        }
        const std::string strFile = ptrCollect->GetFileName();
        // A collect or StubCollect file that was not written completely would hand the next
        // phases a partial list: the job must not pass it on as complete.
        CZuError error = ptrCollect->Close();
        if (error.IsError() && !first.IsError())
            first = error.Push(FXLOC, "Collect file %d [%s] could not be written", resources.m_nIndex, strFile.c_str());

        bool bEmpty = false;
        // The check is given only the file name, so it comes after Close, when no more output is
        // due.
        error = ShouldSkipCollectFile(strFile, bEmpty);
        if (error.IsError())
        {
            LOG(-1, "ShouldSkipCollectFile failed for '%s', error=%s", strFile.c_str(), error.AsString().c_str());
            // The failed call may already have set the flag. Clearing it keeps the file, since one
            // that could not be checked may hold entries.
            bEmpty = false;
        }
        if (bEmpty)
        {
            LOG(3, "Collect file %d will be removed (%s)", resources.m_nIndex, strFile.c_str());
            RemoveLogged(strFile);
        }

        // The cast tells the two kinds of volume apart: a plain collect writer gives null here and
        // is finished, a chain head still has its StubCollect file to close.
        std::shared_ptr<CArchiveItemConsumer> ptrHead = std::dynamic_pointer_cast<CArchiveItemConsumer>(ptrCollect);
        if (!ptrHead)
        {
            // Nothing else hangs on a plain writer, so its pointer can go as soon as its file is
            // empty. For a chain head that decision waits until the candidates have been counted.
            if (bEmpty)
                resources.m_ptrCollectConsumer.reset();
            continue;
        }
        std::shared_ptr<CStubCandidateConsumer> ptrStubCollect =
            std::dynamic_pointer_cast<CStubCandidateConsumer>(ptrHead->GetArchiveConsumer());
        if (!ptrStubCollect)
        {
            LOG(-1, "Dynamic cast failed for CStubCandidateConsumer");
            continue;
        }
        error = ptrStubCollect->Close();
        // An earlier failure wins: if the collect file of this volume already failed, the
        // StubCollect error does not replace it.
        if (error.IsError() && !first.IsError())
            first = error.Push(FXLOC, "StubCollect file [%s] could not be written", ptrStubCollect->GetFileName().c_str());
        // The pointer cleared here is the chain head, through which the StubCollect writer is
        // reached, so it goes only when neither file has content. With 3 candidates and an empty
        // collect file it stays.
        if (ptrStubCollect->getProcessedItemsCount() == 0 && bEmpty)
        {
            RemoveLogged(ptrStubCollect->GetFileName());
            resources.m_ptrCollectConsumer.reset();
        }
    }
    return first;
}
