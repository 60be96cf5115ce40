#pragma once
#include <cstdint>
#include <list>
#include <memory>

#include "Base/CBag.h"
#include "Scan/Unix/CUnixMultiStreamExtentSplitCollectFiles.h"

class CHardLinkInterface;
class HardLinkManagerV2;

// The collect split of jobs that collect hard links ("HL:enable"): the split of its base first,
// then the job's hard-link manager regroups the hard-link collect files into parts and merges
// them into the collect set as further collect files with their own output resources; the files
// the merge adds count as added collect files.
class CHardLinkSplitCollectFiles : public CUnixMultiStreamExtentSplitCollectFiles
{
public:
    using CUnixMultiStreamExtentSplitCollectFiles::CUnixMultiStreamExtentSplitCollectFiles;
    // ptrConsumers: the callback's hard-link links (copied).
    CHardLinkSplitCollectFiles(const std::shared_ptr<CPostProcessingOptions>& ptrOptions,
                               const std::shared_ptr<CFileNameFactory>& ptrFactory,
                               std::list<COutputResources>& outputResources, int nLastCollectNumber,
                               const std::list<std::shared_ptr<CHardLinkInterface>>& listConsumers,
                               const CBagPtr& ptrBag, int64_t llJobId);
    ~CHardLinkSplitCollectFiles() override;

    CZuError Run() override;
    // The hard-link half of Run, after the base split: split, merge and count. Success without
    // hard-link links or manager; Win32 1627 for a failure of the split or the merge.
    CZuError SplitAndMergeHardLinks();

private:
    // The split of the hard-link collect files into parts (bSplit when it was done); its
    // exceptions become the step's error (a non-critical one only when files were recorded).
    CZuError SplitHardLinks(HardLinkManagerV2& manager, size_t nBefore, bool& bSplit);

    std::list<std::shared_ptr<CHardLinkInterface>> m_listHardLinkConsumers;
};
