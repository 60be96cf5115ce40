#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"

class CAtomicFileWriter;

// Writes a dir-change image from the sorted runs of an index on several threads. The path order
// is cut into ranges at paths taken from the runs' sparse indexes; threads take the ranges in
// order, merge each one and format its lines in memory, and the lines of each range are written
// as soon as every range before it is. The lines, their order and the closing line are those of
// the merge on one thread: each path once, the record of its latest write.
//
// Memory: per thread, the range it formats and at most kWindowPerThread ranges formatted and
// not yet written (each about kRangeBytes), and a read buffer per run.
class CPathCacheParallelImageWriter
{
public:
    // Images of fewer records are written on one thread: starting threads would cost more.
    static constexpr uint64_t kMinRecords = 131072;
    // Ranges per thread at least, so that a thread done early takes another; and ranges of
    // about kRangeBytes of runs at most, so that the lines waiting for their turn stay few
    // whatever the size of the image.
    static constexpr size_t kRangesPerThread = 16;
    static constexpr uint64_t kRangeBytes = uint64_t(256) << 10;
    // Ranges formatted ahead of the next one to write, per thread.
    static constexpr size_t kWindowPerThread = 1;

    // Whether Write takes these runs: enough records, and every one a sorted run (an image read
    // from disk may be out of order and is merged on one thread).
    static bool Suits(const std::vector<CPathCacheSortedFilePtr>& runs);

    // Writes the lines (without item information unless bWithInfo) and the closing line (with
    // the job id, the checksum of the lines, the ranges' checksums added up, and the owner
    // (CPathCacheSortedFile::ImageOwner) unless strOwner is empty) into the writer,
    // on up to nThreads threads. ullRecords: the lines written, without the closing line.
    // Nothing more is written after a failure.
    static CZuError Write(const std::vector<CPathCacheSortedFilePtr>& runs, bool bWithInfo, int64_t llJobId,
                          const std::string& strOwner, int nThreads, CAtomicFileWriter& writer,
                          uint64_t& ullRecords);

    // What a range's cursor reads of each file at a time: about what the range holds of it
    // (ullBytes of nFiles files cut into nRanges ranges), 4 to 64 KiB.
    static size_t RangeReadBytes(uint64_t ullBytes, size_t nFiles, size_t nRanges);

    // Up to nRanges - 1 paths, rising and each once, that cut the runs' paths into ranges of
    // about the same number of records.
    static std::vector<std::string> ChooseBounds(const std::vector<CPathCacheSortedFilePtr>& runs, size_t nRanges);

private:
    // Merges the paths from strFrom up to strTo (empty: no bound) and appends their lines.
    static CZuError FormatRange(const std::vector<CPathCacheSortedFilePtr>& runs, const std::string& strFrom,
                                const std::string& strTo, size_t nReadBytes, bool bWithInfo, std::string& lines,
                                uint64_t& ullRecords, CPathCacheImageChecksum& checksum);
};
