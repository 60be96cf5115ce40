/*
 * Splits the hard-link collect files as the base class does, but also records how many records
 * went into each part, and starts the merge that needs those counts. SplitHCollectFile must run
 * before MergeSplitFiles, because the counts pass between them in m_mapTempItemCount. SplitGroups
 * reaches the MoveTempPart defined here through the virtual call.
 */
#include "Scan/Unix/HardLinkManagerV2.h"

#include "Base/CLogWriter.h"
#include "Base/FXFile.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"

namespace
{
const char* const kSplitFailed = "Could not create hard link split config file.";
}  // namespace

HardLinkManagerV2::HardLinkManagerV2() {}

HardLinkManagerV2::~HardLinkManagerV2() {}

// Replacing is required: in a split in place the target is the collect file the part was made
// from, and in a split by size it may be an earlier collect file of that number. The part must be
// closed before the move.
void HardLinkManagerV2::MoveTempPart(int nNumber)
{
    const std::string strFrom = HCollectFile::GetHCollectFilePath(nNumber, m_sJobResultsDir, m_sCollectBaseName, ".tmp");
    const std::string strTo = HCollectFile::GetHCollectFilePath(nNumber, m_sJobResultsDir, m_sCollectBaseName, ".qdf");
    LOG(3, "renaming file from %s  to  %s .", strFrom.c_str(), strTo.c_str());
    CZuError error = FXFile::QDMoveFileEx(strFrom, strTo, FXFile::kMoveReplaceExisting);
    if (error.IsError())
    {
        LOG(-1, "HCollectFile DEBUG:Could not rename the file %s to %s. Error: %s", strFrom.c_str(), strTo.c_str(),
            error.AsString().c_str());
        throw HardLinkManagerBaseException("Could not rename the file.");
    }
}

bool HardLinkManagerV2::SplitHCollectFile(unsigned int /*a_uiResourceCount*/, bool a_bSplit, unsigned int a_uiSplitCount)
{
    if (!HardLinkFeatureSupported())
        return false;
    const unsigned long long ullLimit = a_uiSplitCount == 0 ? 0 : m_ullHardLinkBytes / a_uiSplitCount;
    LOG(0, "Size Limit For Hard Link Collect File Splitting is %llu.", ullLimit);
    try
    {
        RemoveStaleTempParts();
        std::map<unsigned int, std::set<unsigned int>> splitMap;
        // Both ways count the records of each part and each file's data once (in place, part c is
        // the hard-link collect file c itself, rewritten), so that the job's totals hold them.
        SplitGroups(a_bSplit && ullLimit != 0, ullLimit, &m_mapTempItemCount, splitMap);
        CZuError error = AppendSplitConfig(splitMap, false);
        if (error.IsError())
            ThrowSplitFailed(error);
        return true;
    }
    catch (...)
    {
        FailCritically(kSplitFailed, kSplitFailed);
    }
}

// The list and the counts go in by pointer, so Merge works on the caller's list and this object's
// map, not on copies.
CZuError HardLinkManagerV2::MergeSplitFiles(unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount,
                                            std::list<COutputResources>& listOutputResources)
{
    SMerge merge;
    merge.pResources = &listOutputResources;
    merge.pPartCounts = &m_mapTempItemCount;
    return Merge(merge, a_uiLastCollectFileNumber, iSkipCollectCount);
}
