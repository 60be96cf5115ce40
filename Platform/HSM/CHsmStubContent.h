#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// What a stub holds, told by a checksum of its content that does not depend on how the file
// system keeps it: the file is seen as blocks of kBlock bytes, and the checksum (SHA-256) covers
// its size and, in order, the number and bytes of every block that is not all zeros. A hole and
// zeros written read the same, as for any reader of the file.
//
// A stub holds its stub data at offset 0 (when the file is at least that long) and zeros after
// it, so its checksum is known before its data is released (OfStub), and a stub whose data was
// written to since, also with its size and times put back, has another. Only the data extents
// are read (SEEK_DATA/SEEK_HOLE, a file system without them is read whole), with pread, so the
// file's offset stays.
class CHsmStubContent
{
public:
    static constexpr int64_t kBlock = 4096;

    // The checksum of the content of a stub of this size with this stub data.
    static std::string OfStub(const std::string& blob, int64_t size);
    // The checksum of the content of an open file of this size (as fstat gave it). dataBytes:
    // how many bytes its data extents hold. Reading stops once they hold more than limit: bOver
    // true and no checksum. An error when the file cannot be read or shrinks while it is read.
    static CZuError Of(int fd, int64_t size, uint64_t limit, std::string& sum, uint64_t& dataBytes, bool& bOver);
    // Whether a block of bytes is all zeros.
    static bool IsZero(const char* bytes, size_t size);
};
