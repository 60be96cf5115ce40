#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "Base/CZuError.h"

// Whole reads and writes at an offset, as stubbing and recall copy file data: interrupted and
// short calls are carried on, errors name the file.
class CHsmPositionalIo
{
public:
    // Up to size bytes at offset into buffer; got says how many (fewer only at the end of the file).
    static CZuError ReadAt(int fd, char* buffer, size_t size, off_t offset, size_t& got, const std::string& path);
    // All size bytes at offset.
    static CZuError WriteAt(int fd, const void* data, size_t size, off_t offset, const std::string& path);
};
