#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPathCacheImageChecksum.h"

class CAtomicFileWriter;

// The lines of an image's ranges, formatted on several threads, on their way into the image in
// range order: the thread that hands over the next range to write writes it and every ready one
// after it. The closing line (record count and checksum of every range's lines) ends the image.
//
// Memory: the lines of the ranges handed over and not yet written; a thread that waits for its
// turn before formatting keeps them to nWindow ranges ahead of the writing. A range's buffer, once
// written, is kept for the next range to be formatted (TakeBuffer), so that the lines are not
// copied again as a new buffer grows nor written into fresh pages: no more buffers exist at once
// than ranges were formatted or waiting at once.
class CPathCacheOrderedImageOutput
{
public:
    CPathCacheOrderedImageOutput(CAtomicFileWriter& writer, size_t nRanges, size_t nWindow);

    // Waits until range i may be formatted (fewer than nWindow ranges ahead of the writing);
    // false when the output failed.
    bool WaitForTurn(size_t i);
    // An empty buffer to format a range's lines into: one whose lines were written, with its
    // room, or a new one.
    std::string TakeBuffer();
    // Hands over range i's lines (taken; ignored once the output failed).
    void Done(size_t i, std::string&& lines, uint64_t ullRecords, const CPathCacheImageChecksum& checksum);
    // No more is written; the first failure is the one answered.
    void Fail(const CZuError& error);
    // Once every range was handed over and nothing is written any more (the threads ended):
    // writes the closing line; ullRecords the record lines written. A range never handed over
    // is a failure, never an empty range.
    // The closing line names the job that wrote the image and its owner (none when empty;
    // CPathCacheSortedFile::ImageOwner).
    CZuError Finish(int64_t llJobId, const std::string& strOwner, uint64_t& ullRecords);

private:
    struct SRange
    {
        std::string lines;
        uint64_t ullRecords = 0;
        bool bReady = false;
    };
    void FailLocked(const CZuError& error);

    CAtomicFileWriter& m_writer;
    std::vector<SRange> m_ranges;
    std::vector<std::string> m_spare;  // written buffers, emptied, for TakeBuffer
    const size_t m_nWindow;
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_nNextToWrite = 0;
    bool m_bWriting = false;
    bool m_bFailed = false;
    CZuError m_error;
    uint64_t m_ullRecords = 0;
    CPathCacheImageChecksum m_checksum;
};
