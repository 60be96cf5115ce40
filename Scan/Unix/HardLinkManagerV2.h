#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "Scan/COutputResources.h"
#include "Scan/Unix/HardLinkManager.h"

// The hard-link manager of the jobs: its split cuts the hard-link collect files into numbered
// parts by size, every file's records whole in one part, and counts the records of each part;
// its merge makes every part a further collect file with its own output resources.
class HardLinkManagerV2 : public HardLinkManager
{
public:
    HardLinkManagerV2();
    ~HardLinkManagerV2() override;

    // The resource count is not used. Regroups in place when a_bSplit is false, a_uiSplitCount is
    // 0 or the size limit comes to 0; otherwise cuts by size. false when the feature is off;
    // failures are HardLinkManagerCriticalException.
    bool SplitHCollectFile(unsigned int a_uiResourceCount, bool a_bSplit, unsigned int a_uiSplitCount) override;
    using HardLinkManager::MergeSplitFiles;
    // Gives every hard-link part the next free collect number and its own output resources, and
    // rewrites "split_config" (comma form): the merge with resources (see HardLinkManager::Merge).
    // Nothing is done while the feature is off; a failure is Win32 1627 caused by what failed.
    CZuError MergeSplitFiles(unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount,
                         std::list<COutputResources>& listOutputResources);

    // Records written into each part by the last split.
    const std::map<int32_t, uint64_t>& GetTempItemCounts() const { return m_mapTempItemCount; }

protected:
    // Moves finished part n over the ".qdf" name of its number (replacing it).
    void MoveTempPart(int nNumber) override;

    std::map<int32_t, uint64_t> m_mapTempItemCount;
};

typedef std::shared_ptr<HardLinkManagerV2> HardLinkManagerV2Ptr;
