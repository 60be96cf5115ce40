/*
 * Turns a file's content into one checksum, either predicted from the stub data or read from an
 * open file. Both ways feed the digest through Begin and AddBlock, which is what makes their
 * results comparable; changing what these two add would make the sums already recorded in seals
 * stop matching. For an open file, the data extents are widened to whole blocks, and AddRange
 * reads them and cuts them up.
 */
#include "Platform/HSM/CHsmStubContent.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Platform/HSM/CHsmDigest.h"

namespace
{
const char* const kMagic = "KJHSMDATA\n";
// Blocks read at once.
const int64_t kBlocksPerRead = 16;

void Begin(CHsmDigest& digest, int64_t size)
{
    digest.Add(kMagic, strlen(kMagic));
    digest.AddNumber((unsigned long long)size);
}

// The index has to go in because zero blocks are left out: without it, the same bytes in block 3
// and in block 5 would give one checksum.
void AddBlock(CHsmDigest& digest, int64_t index, const char* bytes, size_t length)
{
    if (CHsmStubContent::IsZero(bytes, length))
        return;
    digest.AddNumber((unsigned long long)index);
    digest.Add(bytes, length);
}

// Reads [from, to) (block-aligned from) into the digest, block by block.
CZuError AddRange(int fd, int64_t from, int64_t to, CHsmDigest& digest)
{
    // 65536 bytes, a whole number of blocks, so from stays block-aligned after each full read.
    std::vector<char> buffer(size_t(CHsmStubContent::kBlock * kBlocksPerRead));
    while (from < to)
    {
        const size_t want = size_t(std::min<int64_t>(to - from, int64_t(buffer.size())));
        size_t got = 0;
        // pread may return less than asked; cutting blocks from a short read would split one block
        // into two.
        while (got < want)
        {
            const ssize_t n = pread(fd, buffer.data() + got, want - got, off_t(from + int64_t(got)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read the content of a stub");
            if (n == 0)
                return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "The file became shorter while its content was read");
            got += size_t(n);
        }
        for (size_t at = 0; at < got; at += size_t(CHsmStubContent::kBlock))
        {
            const size_t length = std::min(got - at, size_t(CHsmStubContent::kBlock));
            AddBlock(digest, (from + int64_t(at)) / CHsmStubContent::kBlock, buffer.data() + at, length);
        }
        from += int64_t(got);
    }
    return CZuError::Success();
}
}  // namespace

bool CHsmStubContent::IsZero(const char* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

std::string CHsmStubContent::OfStub(const std::string& blob, int64_t size)
{
    CHsmDigest digest;
    Begin(digest, size);
    // Stub data longer than the file is not written on release, so such a stub is all zeros and
    // only its size counts.
    if (size > 0 && int64_t(blob.size()) <= size)
    {
        std::string first(size_t(std::min(size, kBlock)), '\0');
        first.replace(0, blob.size(), blob);
        AddBlock(digest, 0, first.data(), first.size());
    }
    return digest.Hex();
}

CZuError CHsmStubContent::Of(int fd, int64_t size, uint64_t limit, std::string& sum, uint64_t& dataBytes, bool& bOver)
{
    sum.clear();
    dataBytes = 0;
    bOver = false;
    CHsmDigest digest;
    Begin(digest, size);
    // The first block not read yet: extents that share a block are read once.
    int64_t next = 0;
    int64_t offset = 0;
    while (offset < size)
    {
        off_t data = lseek(fd, off_t(offset), SEEK_DATA);
        off_t hole = 0;
        if (data < 0 && errno == ENXIO)
            break;
        if (data < 0 && (errno == EINVAL || errno == EOPNOTSUPP))
        {
            // No extents here: the rest is data.
            data = off_t(offset);
            hole = off_t(size);
        }
        else if (data < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot find the data of a stub");
        else
        {
            hole = lseek(fd, data, SEEK_HOLE);
            if (hole < 0)
                return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot find the data of a stub");
        }
        // The file may have grown since its size was taken; what lies past size is left out.
        const int64_t end = std::min<int64_t>(int64_t(hole), size);
        if (int64_t(data) >= end)
            break;
        dataBytes += uint64_t(end - int64_t(data));
        // Checked before the extent is read, so going over the limit costs no reading of it.
        if (dataBytes > limit)
        {
            bOver = true;
            return CZuError::Success();
        }
        // With extents 0-1000 and 2000-3000, the first reads block 0 and sets next to 1; the
        // second then gets from = to = 4096 and reads nothing, while dataBytes still counts 2000.
        const int64_t from = std::max<int64_t>(int64_t(data) / kBlock * kBlock, next * kBlock);
        const int64_t to = std::min<int64_t>((end + kBlock - 1) / kBlock * kBlock, size);
        if (from < to)
        {
            CZuError error = AddRange(fd, from, to, digest);
            if (error.IsError())
                return error.Push(FXLOC);
            next = (to + kBlock - 1) / kBlock;
        }
        offset = end;
    }
    sum = digest.Hex();
    if (sum.empty())
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOMEM, "Cannot make the checksum of a stub's content");
    return CZuError::Success();
}
