/*
 * Runs the base class's split of the collect files, then brings the hard-link records into the
 * job's collect set. SplitAndMergeHardLinks closes the collect files, lets the manager split its
 * hard-link collect file and merges the parts into the output list, in that order. The step
 * succeeds without a merge when there are no hard-link consumers, no manager, or a non-critical
 * split failure while no records were held.
 */
#include "Scan/Unix/CHardLinkSplitCollectFiles.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/Unix/CHardLinkInterface.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"
#include "Scan/Unix/HardLinkManagerV2.h"

CHardLinkSplitCollectFiles::CHardLinkSplitCollectFiles(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                                                       const std::shared_ptr<CFileNameFactory>& ptrFactory,
                                                       std::list<COutputResources>& outputResources, int nLastCollectNumber,
                                                       const std::list<std::shared_ptr<CHardLinkInterface>>& listConsumers,
                                                       const CBagPtr& ptrBag, int64_t llJobId)
    : CUnixMultiStreamExtentSplitCollectFiles(ptrOptions, ptrFactory, outputResources, nLastCollectNumber, ptrBag, llJobId),
      m_listHardLinkConsumers(listConsumers)
{
}

CHardLinkSplitCollectFiles::~CHardLinkSplitCollectFiles() { m_listHardLinkConsumers.clear(); }

CZuError CHardLinkSplitCollectFiles::Run()
{
    CZuError error = CUnixMultiStreamExtentSplitCollectFiles::Run();
    if (error.IsError())
        return error.Push(FXLOC);
    return SplitAndMergeHardLinks();
}

CZuError CHardLinkSplitCollectFiles::SplitAndMergeHardLinks()
{
    if (m_listHardLinkConsumers.empty())
        return CZuError::Success();
    std::shared_ptr<HardLinkManagerV2> ptrManager = CHardLinkInterface::GetHardLinkManager();
    // The links create the manager, so an empty pointer means that none of them has opened the
    // table and there is nothing to merge.
    if (!ptrManager)
        return CZuError::Success();
    // Taken before the merge, which is handed the same list; the growth of the list afterwards is
    // the number of files it added.
    const size_t nBefore = m_outputResources.size();

    // The merge reads and moves the collect files by their names: those the job's set holds go
    // in place first.
    std::vector<CFlatCollectFile*> files;
    // The cast gives null for a record without a consumer or with one of another class, so
    // ClosePass is handed one entry per record, nulls included.
    for (const COutputResources& record : m_outputResources)
        files.push_back(dynamic_cast<CFlatCollectFile*>(record.m_ptrCollectConsumer.get()));
    CZuError closed = CFlatCollectFile::ClosePass(files);
    if (closed.IsError())
        return closed.Push(FXLOC, "The collect files cannot be put in place for the hard-link merge");
    // Recorded files left the ordinary collect files: without the merge they would be in no
    // collect file, so every failure then fails the step.
    bool bSplit = false;
    CZuError error = SplitHardLinks(*ptrManager, nBefore, bSplit);
    // Success alone does not mean that parts exist: bSplit is false after a tolerated split
    // failure, and the merge is then skipped.
    if (error.IsError() || !bSplit)
        return error;
    // The merge numbers the parts after every collect number in use (the list's highest number
    // is checked there too).
    unsigned int uLast = unsigned(std::max<int64_t>(int64_t(nBefore), m_nLastCollectNumber));
    int nSkip = 0;
    // The starting number is the larger of the list size and the last collect number: 4 records
    // and a last number of 6 give 6, while 8 records give 8.
    error = ptrManager->MergeSplitFiles(uLast, nSkip, m_outputResources);
    if (error.IsError())
    {
        LOG(-1, "The hard-link merge failed: %s", error.AsString().c_str());
        return error.Push(FXLOC);
    }
    if (uLast != 1)
    {
        // The maximum keeps the last number from going down. The file count grows by what the
        // merge appended: 4 records before and 7 after add 3.
        m_nLastCollectNumber = std::max(m_nLastCollectNumber, int(uLast));
        m_nAddedFiles += int(m_outputResources.size() - nBefore);
        LOG(3, "Update total number of collect files to %d", m_nAddedFiles);
    }
    return CZuError::Success();
}

CZuError CHardLinkSplitCollectFiles::SplitHardLinks(HardLinkManagerV2& manager, size_t nBefore, bool& bSplit)
{
    bSplit = false;
    // Asked before the split, so the handler below judges by what the manager held when the split
    // began.
    const bool bHoldsRecords = manager.HoldsRecords();
    try
    {
        const int nParts = m_ptrOptions ? m_ptrOptions->GetCollectFileSplitCount() : 1;
        // Without options one part is assumed. A count of 4 passes true and 4, a count of 0 passes
        // false and 0, and a negative count passes true and 0.
        manager.SplitHCollectFile(unsigned(nBefore), nParts != 0, unsigned(std::max(nParts, 0)));
        // Set only after the split has returned; an exception leaves it false, and the caller does
        // not merge.
        bSplit = true;
        return CZuError::Success();
    }
    catch (const HardLinkManagerCriticalException& exception)
    {
        // The cause behind the critical failure (a damaged hard-link collect file names itself
        // and its line there) goes with the job's error.
        const std::string& strCause = manager.GetFailureCause();
        LOG(-1, "HardLinkManagerCriticalException Handled: %s", exception.what());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "HardLinkManagerCriticalException Handled: %s%s%s", exception.what(),
                                       strCause.empty() ? "" : " ", strCause.c_str());
    }
    catch (const HardLinkManagerBaseException& exception)
    {
        LOG(-1, "HardLinkManagerBaseException non-critical exception Handled: %s", exception.what());
        // A non-critical failure is tolerated only when nothing was held, because held records
        // would otherwise miss the merge without the job noticing.
        if (bHoldsRecords)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "HardLinkManagerBaseException Handled: %s", exception.what());
        return CZuError::Success();
    }
    catch (...)
    {
        // Copied before logging, since the log call may change errno and the returned error has to
        // carry the same number.
        const int nError = errno;
        LOG(-1, "HardLinkManager Unknown Exception Handled errno [%d]", nError);
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "HardLinkManager Unknown Exception Handled errno [%d]", nError);
    }
}
