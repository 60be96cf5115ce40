#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"

// The change bitmap of one block-level volume: which blocks of the volume's image differ between
// two snapshots. A volume is an image file; block i covers the bytes [i * block size,
// (i + 1) * block size) of it, the last block possibly shorter.
//
// File format (text, one item per line, written whole through the atomic writer):
//   skerro-block-bitmap 1
//   volume <source path of the volume, the rest of the line>
//   blockSize <bytes>
//   blocks <count>
//   bits <hex digits: byte k holds blocks 8k..8k+7, least significant bit first>
// A path holding a line feed cannot be recorded. A file that does not follow the format is
// Win32 13 naming the file and the line; nothing is half-read. Save writes no bitmap that Load
// would refuse (Problem, the one rule of both).
class CBlockBitmap
{
public:
    static constexpr uint64_t kDefaultBlockSize = 4096;

    CBlockBitmap() = default;
    CBlockBitmap(const std::string& strVolume, uint64_t ullBlockSize, uint64_t ullBlocks);

    const std::string& GetVolume() const { return m_strVolume; }
    uint64_t GetBlockSize() const { return m_ullBlockSize; }
    uint64_t GetBlockCount() const { return m_ullBlocks; }

    bool IsSet(uint64_t ullBlock) const;
    void Set(uint64_t ullBlock);
    // Every block set (a full copy takes the whole volume).
    void SetAll();
    uint64_t CountSet() const;

    // Adds the blocks of another bitmap of the same volume and block size; the result covers the
    // larger of the two block counts. Another volume or block size is Win32 87.
    CZuError Or(const CBlockBitmap& other);

    // The runs of consecutive set blocks as byte ranges (offset, length), in order; the last run
    // ends at imageBytes when that is smaller than the block count says (0: not bounded).
    std::vector<std::pair<uint64_t, uint64_t>> Runs(uint64_t ullImageBytes = 0) const;

    // Why a file cannot record a bitmap of this volume, block size and block count (no volume, a
    // line feed in it, a block size outside 1 to 1073741824 bytes, too many blocks, a file larger
    // than a work file may be); nullptr when it can. Save refuses such a bitmap before it writes
    // anything, and Parse refuses a file that holds one.
    static const char* Problem(const std::string& strVolume, uint64_t ullBlockSize, uint64_t ullBlocks);

    std::string ToText() const;
    static CZuError Parse(const std::string& strText, const std::string& strName, CBlockBitmap& bitmap);
    CZuError Save(const std::string& strPath) const;
    static CZuError Load(const std::string& strPath, CBlockBitmap& bitmap);

    // The bitmap of the blocks in which the new image differs from the old one (blocks past the
    // end of the old image differ: the volume grew). A new image smaller than the old one is
    // Win32 87, naming both sizes. Both images are read through the safe-open path.
    static CZuError Compute(const std::string& strOldImage, const std::string& strNewImage, const std::string& strVolume,
                            uint64_t ullBlockSize, CBlockBitmap& bitmap);

private:
    std::string m_strVolume;
    uint64_t m_ullBlockSize = kDefaultBlockSize;
    uint64_t m_ullBlocks = 0;
    std::vector<uint8_t> m_bits;
};
