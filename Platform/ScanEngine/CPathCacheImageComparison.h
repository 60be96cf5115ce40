#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPathCacheCompareSteps.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"

class CFlatFileIndexParser;
class CPathCacheCompareRanges;
class CPathCacheFlatFileIndex;
class CPathCacheFlatFileIndexBuffer;

// One comparison of index 1's previous image with index 2's current image, as
// CPathCacheFlatFileIndex::Compare describes it: the paths of both in path order, each told to
// the callback on the calling thread. The merging and comparing of the two images is done either
// on two merge threads beside the calling one, or, for large images, in ranges of the path order
// on several threads (CPathCacheCompareRanges); the callback hears the same events in the same
// order either way. The ranges also write index 2's image when none is written ahead yet (they
// read its runs anyway), and hand it to the index for Close; otherwise the index is let write it
// ahead on its own (CPathCacheFlatFileIndex::PrepareClose) while the comparison runs.
class CPathCacheImageComparison
{
public:
    // nThreads: 0 the cores (at most 8), ranges only for images large enough to gain from them;
    // 1 no ranges. nRanges: 0 chosen from the threads and the images' sizes; any other number
    // cuts the images into about that many ranges whatever their size (with nThreads > 1).
    static CZuError Compare(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex1,
                            const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                            const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                            const std::shared_ptr<CFlatFileIndexParser>& ptrParser1,
                            const std::shared_ptr<CFlatFileIndexParser>& ptrParser2, int nThreads = 0,
                            size_t nRanges = 0);

    ~CPathCacheImageComparison();

private:
    typedef CPathCacheCompareSteps::SStep SStep;

    CPathCacheImageComparison(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                              const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                              const std::shared_ptr<CFlatFileIndexParser>& ptrParser1,
                              const std::shared_ptr<CFlatFileIndexParser>& ptrParser2,
                              const CPathCacheSortedFilePtr& ptrImage1, const std::vector<CPathCacheSortedFilePtr>& runs2,
                              uint64_t ullLastSeq2);

    CZuError Run(int nThreads, size_t nRanges);
    CZuError RunOnOneThread();
    CZuError RunInRanges(CPathCacheCompareRanges& ranges);
    // The ranges of the comparison, writing index 2's image when it is wanted; bStarted false
    // when they could not start (nothing was read).
    CZuError CompareInRanges(int nThreads, size_t nRanges, bool& bStarted);
    // Counts paths compared; true when the callback, asked every kAbortCheckInterval paths,
    // wants the comparison stopped.
    bool Aborted(uint64_t ullPaths);
    // Tells the callback about one step; an error only when it stops the comparison.
    CZuError Deliver(SStep& step);
    CZuError OnlyIn1(const CPathCacheRecord& record, bool bLaterBelow, bool& bSkipSubtree);
    CZuError OnlyIn2(const CPathCacheRecord& record);
    CZuError InBoth(const CPathCacheRecord& record1, const CPathCacheRecord& record2);
    static CZuError Node(const std::shared_ptr<CFlatFileIndexParser>& ptrParser, const CPathCacheRecord& record,
                         CPathCacheNode& node);
    // Adds an earlier record, marked unseen, to index 2: bHeld for a folder that holds what this
    // scan recorded, otherwise for a path it could not read or reach.
    CZuError Keep(const CPathCacheRecord& record, bool bHeld);
    CZuError FlushKept();

    std::shared_ptr<CPathCacheFlatFileIndex> m_ptrIndex2;
    std::shared_ptr<CPathCacheFlatFileIndexCompareCallback> m_ptrCallback;
    std::shared_ptr<CFlatFileIndexParser> m_ptrParser1;
    std::shared_ptr<CFlatFileIndexParser> m_ptrParser2;
    CPathCacheSortedFilePtr m_ptrImage1;
    std::vector<CPathCacheSortedFilePtr> m_runs2;
    // The last sequence number of index 2's records in m_runs2.
    uint64_t m_ullLastSeq2 = 0;
    uint64_t m_ullPaths = 0;
    // A gone folder whose entries are left out (the callback asked for no recursion).
    bool m_bSkipping = false;
    std::string m_strSkipped;
    std::unique_ptr<CPathCacheFlatFileIndexBuffer> m_ptrKept;
    uint64_t m_ullKept = 0;
    uint64_t m_ullHeld = 0;
    // A callback that offers no handling (Win32 50) of paths both images hold, of folders or of
    // other items, is not asked again, and their item information is not read for it (the
    // ranges' threads read these as they change).
    std::atomic<bool> m_bAskFoldersInBoth{true};
    std::atomic<bool> m_bAskItemsInBoth{true};
};
