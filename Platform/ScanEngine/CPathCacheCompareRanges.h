#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPathCacheCompareSteps.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/ScanEngine/CScanThreads.h"

// The steps of a comparison of an earlier image with a later one (its sorted runs), worked out
// on several threads and handed to one reader in path order. The path order is cut into ranges
// at paths of the files' sparse indexes (as the image writer cuts it); threads take the ranges
// in order and merge and compare each one; the reader takes the ranges' steps one range after
// the other. The steps and their order are those of CPathCacheCompareSteps over the whole images.
//
// Steps of paths both images hold are kept only while the reader still wants them (the flags it
// passes, read as they change), so that the ranges of an unchanged tree hold next to nothing.
// The ranges can also write the later image (WriteImage): its records are read for the
// comparison anyway, so each range's lines are formatted as its steps are worked out and written
// in range order, the image of one merge of the later runs.
//
// Memory: the steps of at most the ranges worked out ahead of the reader (a window of a few per
// thread, each range about kRangeBytes of the files), the image lines of as many, and a read
// buffer per file and thread.
class CAtomicFileWriter;
class CPathCacheOrderedImageOutput;

class CPathCacheCompareRanges
{
public:
    // The ranges and the least records are the parallel image writer's (fewer records are
    // compared on the merge threads: starting threads would cost more). Ranges worked out ahead
    // of the reader, per thread:
    static constexpr size_t kWindowPerThread = 2;

    // Whether these images are compared in ranges: enough records, and every file sorted with a
    // sparse index to cut it by.
    static bool Suits(const CPathCacheSortedFilePtr& ptrEarlier, const std::vector<CPathCacheSortedFilePtr>& later);

    // pAskFoldersInBoth, pAskItemsInBoth: whether the reader still wants the steps of folders,
    // and of other items, that both images hold. nRanges 0: chosen from the threads and sizes.
    CPathCacheCompareRanges(const CPathCacheSortedFilePtr& ptrEarlier, const std::vector<CPathCacheSortedFilePtr>& later,
                            int nThreads, const std::atomic<bool>* pAskFoldersInBoth,
                            const std::atomic<bool>* pAskItemsInBoth, size_t nRanges = 0);
    // Stops the threads and waits for them.
    ~CPathCacheCompareRanges();

    // Before Start: the later image's lines (with their item information when bWithInfo) are
    // written into the writer as the ranges are worked out. A failure of the writing stops only
    // the writing (FinishImage answers it), never the comparison.
    void WriteImage(CAtomicFileWriter& writer, bool bWithInfo);
    // After Next answered the end: waits for the threads and ends the image written with its
    // closing line (naming the job and the owner, none when empty: CPathCacheSortedFile::
    // ImageOwner); ullRecords the record lines. The image is whole only when this succeeds.
    CZuError FinishImage(int64_t llJobId, const std::string& strOwner, uint64_t& ullRecords);

    // Starts the threads; false when none could be started (nothing was read: the caller
    // compares on its own thread).
    bool Start();

    // The steps of the next range: nCount steps of *pSteps (valid until the next call) and the
    // paths the range held (steps left out included). bEnd true after the last range. A range
    // that failed hands out the steps before its failure, and the next call answers the error.
    CZuError Next(std::vector<CPathCacheCompareSteps::SStep>*& pSteps, size_t& nCount, uint64_t& ullPaths, bool& bEnd);

private:
    struct SRange
    {
        std::vector<CPathCacheCompareSteps::SStep> steps;
        size_t nCount = 0;
        uint64_t ullPaths = 0;
        CZuError error;
        bool bReady = false;
    };
    void Work();
    // Merges and compares range i into its steps; with pLines, the later records' image lines
    // are appended to it (and counted, and added to the checksum).
    CZuError WorkOut(size_t i, SRange& range, std::string* pLines, uint64_t& ullLines,
                     CPathCacheImageChecksum& checksum);
    void Fail(const CZuError& error);

    CPathCacheSortedFilePtr m_ptrEarlier;
    std::vector<CPathCacheSortedFilePtr> m_later;
    std::vector<CPathCacheSortedFilePtr> m_earlierAlone;
    int m_nThreads;
    const std::atomic<bool>* m_pAskFoldersInBoth;
    const std::atomic<bool>* m_pAskItemsInBoth;
    std::vector<std::string> m_bounds;
    size_t m_nReadBytes = CPathCacheSortedFile::CCursor::kReadBytes;
    size_t m_nWindow = 1;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<SRange> m_ranges;
    size_t m_nNextToWork = 0;
    // The range the reader takes next; the one it holds (handed out by the last call).
    size_t m_nNextToRead = 0;
    bool m_bHolding = false;
    bool m_bStop = false;
    bool m_bWorkersDone = false;
    bool m_bFailed = false;
    CZuError m_failure;
    // Step lists of ranges the reader is done with, for the next ranges (their records keep
    // their room).
    std::vector<std::vector<CPathCacheCompareSteps::SStep>> m_spare;
    std::unique_ptr<CScanThreads::CBackground> m_ptrThreads;
    // The later image written as the ranges are worked out (WriteImage).
    std::unique_ptr<CPathCacheOrderedImageOutput> m_ptrImage;
    bool m_bImageWithInfo = false;
};
