/*
 * Keeps one bit per block of a volume image, finds the changed blocks by comparing two images, and
 * stores the result as text. Compute or Parse builds a bitmap, Or merges another into it, and Runs
 * turns it into byte ranges for copying. Save and Load go through ToText and Parse, with Problem
 * as their common limit check. The bits past the block count in the last byte must stay 0: Set
 * keeps them so, Or relies on it, and Parse refuses a file that breaks it.
 */
#include "Platform/Storage/CBlockBitmap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/Config/CArguments.h"

namespace
{
const char kMagic[] = "skerro-block-bitmap 1";
const uint64_t kMaxBlocks = uint64_t(1) << 40;
const uint64_t kMaxBlockSize = uint64_t(1) << 30;

// Reads up to size bytes (fewer only at the end of the file).
CZuError ReadBlock(int fd, const std::string& strPath, std::vector<char>& buffer, size_t& got)
{
    got = 0;
    // read may return less than asked before the end of the file. Looping until the buffer is full
    // keeps block numbers and file offsets in step, which Compute needs when it reads two images
    // side by side.
    while (got < buffer.size())
    {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read %s", strPath.c_str());
        if (n == 0)
            break;
        got += size_t(n);
    }
    return CZuError::Success();
}

// Upper-case digits are refused, as ToText writes lower-case ones; a bitmap thus has a single
// spelling.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
}  // namespace

// The byte count is rounded up: 9 blocks need (9 + 7) / 8 = 2 bytes.
CBlockBitmap::CBlockBitmap(const std::string& strVolume, uint64_t ullBlockSize, uint64_t ullBlocks)
    : m_strVolume(strVolume), m_ullBlockSize(ullBlockSize), m_ullBlocks(ullBlocks), m_bits(size_t((ullBlocks + 7) / 8), 0)
{
}

bool CBlockBitmap::IsSet(uint64_t ullBlock) const
{
    // The range test comes first because it guards the access to m_bits. Block 10 is bit 2 of byte
    // 1.
    return ullBlock < m_ullBlocks && (m_bits[size_t(ullBlock / 8)] >> (ullBlock % 8)) & 1;
}

void CBlockBitmap::Set(uint64_t ullBlock)
{
    // A block past the end is ignored, which protects the memory behind m_bits and the unused bits
    // of the last byte.
    if (ullBlock < m_ullBlocks)
        m_bits[size_t(ullBlock / 8)] |= uint8_t(1u << (ullBlock % 8));
}

void CBlockBitmap::SetAll()
{
    // Goes through Set instead of filling bytes with 0xff: with 10 blocks the last byte must
    // become 0x03, or Parse would refuse the saved file.
    for (uint64_t block = 0; block < m_ullBlocks; ++block)
        Set(block);
}

uint64_t CBlockBitmap::CountSet() const
{
    uint64_t count = 0;
    for (uint64_t block = 0; block < m_ullBlocks; ++block)
        count += IsSet(block) ? 1 : 0;
    return count;
}

CZuError CBlockBitmap::Or(const CBlockBitmap& other)
{
    // With another block size the same bit would stand for other bytes, so the bits could not be
    // combined.
    if (other.m_strVolume != m_strVolume || other.m_ullBlockSize != m_ullBlockSize)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The change bitmaps of %s (%llu-byte blocks) and %s (%llu-byte blocks) cannot be merged",
                                       m_strVolume.c_str(), static_cast<unsigned long long>(m_ullBlockSize),
                                       other.m_strVolume.c_str(), static_cast<unsigned long long>(other.m_ullBlockSize));
    // Growing first makes m_bits at least as long as the other's, so the loop below stays in
    // range. The added blocks start as unchanged.
    if (other.m_ullBlocks > m_ullBlocks)
    {
        m_ullBlocks = other.m_ullBlocks;
        m_bits.resize(other.m_bits.size(), 0);
    }
    for (size_t i = 0; i < other.m_bits.size(); ++i)
        m_bits[i] |= other.m_bits[i];
    return CZuError::Success();
}

// Example with 4096-byte blocks, blocks 1 and 2 set and an image of 10000 bytes: the run starts at
// 4096, its end 12288 is cut to 10000, and the result is the pair (4096, 5904).
std::vector<std::pair<uint64_t, uint64_t>> CBlockBitmap::Runs(uint64_t ullImageBytes) const
{
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    uint64_t block = 0;
    while (block < m_ullBlocks)
    {
        if (!IsSet(block))
        {
            ++block;
            continue;
        }
        const uint64_t first = block;
        while (block < m_ullBlocks && IsSet(block))
            ++block;
        const uint64_t offset = first * m_ullBlockSize;
        uint64_t end = block * m_ullBlockSize;
        if (ullImageBytes != 0 && end > ullImageBytes)
            end = ullImageBytes;
        // A run that starts at or after the image's end is dropped; the unsigned subtraction would
        // otherwise wrap to a huge length.
        if (end > offset)
            runs.emplace_back(offset, end - offset);
    }
    return runs;
}

const char* CBlockBitmap::Problem(const std::string& strVolume, uint64_t ullBlockSize, uint64_t ullBlocks)
{
    if (strVolume.empty())
        return "it names no volume";
    if (strVolume.find('\n') != std::string::npos)
        return "the volume's path holds a line feed";
    if (ullBlockSize == 0 || ullBlockSize > kMaxBlockSize)
        return "its block size is not from 1 to 1073741824 bytes";
    // This bound also keeps the size sum below from overflowing.
    if (ullBlocks > kMaxBlocks)
        return "it has more than 1099511627776 blocks";
    // The size of the file as ToText writes it: the reader takes no more than a work file may hold.
    const uint64_t ullBytes = std::strlen(kMagic) + std::strlen("\nvolume ") + strVolume.size() +
                              std::strlen("\nblockSize ") + std::to_string(ullBlockSize).size() +
                              std::strlen("\nblocks ") + std::to_string(ullBlocks).size() + std::strlen("\nbits ") +
                              2 * ((ullBlocks + 7) / 8) + 1;
    if (ullBytes > FXFile::kMaxJobFileBytes)
        return "its file would be larger than a work file may be";
    return nullptr;
}

std::string CBlockBitmap::ToText() const
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text = std::string(kMagic) + "\nvolume " + m_strVolume + "\nblockSize " + std::to_string(m_ullBlockSize) +
                       "\nblocks " + std::to_string(m_ullBlocks) + "\nbits ";
    // The high half of a byte is written first: with 10 blocks, of which 0 and 9 are set, the
    // digits are "0102".
    for (uint8_t byte : m_bits)
    {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text + "\n";
}

// Builds the bitmap in a local object and hands it over at the very end, so the caller's bitmap is
// unchanged after an error.
CZuError CBlockBitmap::Parse(const std::string& strText, const std::string& strName, CBlockBitmap& bitmap)
{
    std::vector<std::string> lines;
    std::istringstream in(strText);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    auto bad = [&](const std::string& what) {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s is not a change bitmap: %s", strName.c_str(), what.c_str());
    };
    auto badLine = [&](size_t nLine, const char* what) { return bad("line " + std::to_string(nLine) + " " + what); };
    // Empty text yields no lines at all, so this test must precede the use of lines[0].
    if (strText.empty())
        return bad("it is empty");
    if (lines[0] != kMagic)
        return badLine(1, "is not \"skerro-block-bitmap 1\"");
    if (lines.size() < 5)
        return bad("it ends after line " + std::to_string(lines.size()) + ", where a bitmap has 5 lines");
    if (lines.size() > 5)
        return bad("it has more than 5 lines");
    // getline yields the same five lines with or without the last line feed, so the text itself is
    // checked; a file cut off just before its end is caught here.
    if (strText.back() != '\n')
        return badLine(5, "does not end with a line feed");
    // Takes everything after the key and one space, so a volume path may hold spaces.
    auto value = [&](size_t i, const char* key, std::string& out) {
        const std::string prefix = std::string(key) + " ";
        if (lines[i].compare(0, prefix.size(), prefix) != 0)
            return false;
        out = lines[i].substr(prefix.size());
        return true;
    };
    CBlockBitmap result;
    std::string text;
    if (!value(1, "volume", result.m_strVolume) || result.m_strVolume.empty())
        return badLine(2, "names no volume (\"volume <path>\")");
    if (!value(2, "blockSize", text) || !CArguments::ParseWholeNumber(text, UINT64_MAX, result.m_ullBlockSize))
        return badLine(3, "gives no block size (\"blockSize <bytes>\")");
    if (!value(3, "blocks", text) || !CArguments::ParseWholeNumber(text, UINT64_MAX, result.m_ullBlocks))
        return badLine(4, "gives no block count (\"blocks <number>\")");
    // Runs before the bits are looked at, so the block count is already bounded when the digit
    // count is computed and memory is reserved.
    if (const char* pszWhy = Problem(result.m_strVolume, result.m_ullBlockSize, result.m_ullBlocks))
        return bad(pszWhy);
    // 10 blocks need exactly 4 digits; 0 blocks need none, but the key and its space must still be
    // there.
    if (!value(4, "bits", text) || text.size() != 2 * ((result.m_ullBlocks + 7) / 8))
        return badLine(5, "does not hold two hex digits for every 8 blocks (\"bits <hex digits>\")");
    result.m_bits.resize(text.size() / 2);
    for (size_t i = 0; i < result.m_bits.size(); ++i)
    {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return badLine(5, "holds a character that is no lower-case hex digit");
        result.m_bits[i] = uint8_t(high * 16 + low);
    }
    // With 10 blocks the last byte may use its lowest 2 bits, so shifting it right by 2 must leave
    // 0. A multiple of 8 has no spare bits to check.
    if (result.m_ullBlocks % 8 != 0 && !result.m_bits.empty() && (result.m_bits.back() >> (result.m_ullBlocks % 8)) != 0)
        return badLine(5, "marks blocks past the block count");
    bitmap = std::move(result);
    return CZuError::Success();
}

CZuError CBlockBitmap::Save(const std::string& strPath) const
{
    if (const char* pszWhy = Problem(m_strVolume, m_ullBlockSize, m_ullBlocks))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No change bitmap is written to %s: %s", strPath.c_str(), pszWhy);
    CZuError error = CAtomicFileWriter::WriteWholeFile(strPath, ToText(), 0640);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CBlockBitmap::Load(const std::string& strPath, CBlockBitmap& bitmap)
{
    std::string text;
    // The same limit as in Problem, so the size of a file that Save accepted is no obstacle here.
    CZuError error = FXFile::ReadWholeFile(strPath, text, FXFile::kMaxJobFileBytes);
    if (error.IsError())
        return error.Push(FXLOC);
    error = Parse(text, strPath, bitmap);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CBlockBitmap::Compute(const std::string& strOldImage, const std::string& strNewImage, const std::string& strVolume,
                               uint64_t ullBlockSize, CBlockBitmap& bitmap)
{
    // Checked before the division that counts the blocks and before two buffers of this size are
    // allocated.
    if (ullBlockSize == 0 || ullBlockSize > kMaxBlockSize)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "A block of %llu bytes is not allowed: a block has 1 to 1073741824 bytes", static_cast<unsigned long long>(ullBlockSize));
    auto_handle fdOld, fdNew;
    struct stat statOld, statNew;
    CZuError error = FXFile::OpenForReading(strOldImage, FXFile::eReadCollectFile, fdOld, statOld);
    if (error.IsError())
        return error.Push(FXLOC);
    error = FXFile::OpenForReading(strNewImage, FXFile::eReadCollectFile, fdNew, statNew);
    if (error.IsError())
        return error.Push(FXLOC);
    const uint64_t ullNewBytes = uint64_t(statNew.st_size);
    // A volume grows (its new blocks all changed) but never shrinks: blocks past the end of a
    // smaller new image could not be told apart from unchanged ones.
    if (ullNewBytes < uint64_t(statOld.st_size))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                       "The new image %s (%llu bytes) is smaller than the old image %s (%llu bytes): give two images of the same volume, the new one at least as large as the old",
                                       strNewImage.c_str(), static_cast<unsigned long long>(ullNewBytes), strOldImage.c_str(),
                                       static_cast<unsigned long long>(statOld.st_size));
    // Rounded up so that a partial last block counts: 10000 bytes in 4096-byte blocks make (10000
    // + 4095) / 4096 = 3 blocks.
    CBlockBitmap result(strVolume, ullBlockSize, (ullNewBytes + ullBlockSize - 1) / ullBlockSize);
    if (result.m_ullBlocks > kMaxBlocks)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "%s has more than 1099511627776 blocks of %llu bytes",
                                       strNewImage.c_str(), static_cast<unsigned long long>(ullBlockSize));
    std::vector<char> oldBlock(static_cast<size_t>(ullBlockSize)), newBlock(static_cast<size_t>(ullBlockSize));
    // Both files are read in sequence without seeking. They stay aligned because ReadBlock returns
    // a short block just at the end of a file.
    for (uint64_t block = 0; block < result.m_ullBlocks; ++block)
    {
        size_t oldGot = 0, newGot = 0;
        error = ReadBlock(fdOld.get(), strOldImage, oldBlock, oldGot);
        if (error.IsError())
            return error.Push(FXLOC);
        error = ReadBlock(fdNew.get(), strNewImage, newBlock, newGot);
        if (error.IsError())
            return error.Push(FXLOC);
        // Unequal lengths mark the growth of the volume. With 4096-byte blocks, an old image of
        // 5000 bytes and a new one of 10000, block 1 has 904 against 4096 bytes and block 2 has 0
        // against 1808, so both are set. The bytes are compared when the lengths agree, so no
        // leftovers of an earlier read are looked at.
        if (oldGot != newGot || std::char_traits<char>::compare(oldBlock.data(), newBlock.data(), newGot) != 0)
            result.Set(block);
    }
    bitmap = std::move(result);
    return CZuError::Success();
}
