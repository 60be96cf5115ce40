#pragma once
#include <cstdint>
#include <string>

// One record of the extent table: one bitmap page (2048 extents) of one file that the backup
// reads in several streams. Fixed layout, fields in this order. The GUID field holds the file's
// object GUID text zero-filled; a 32-character GUID fills it without a terminator, so it is
// never read as a C string (GetGuid). The path field holds the file's container text.
struct FileExtentRecord
{
    static constexpr size_t kGuidBytes = 32;
    static constexpr size_t kBitmapBytes = 256;
    static constexpr size_t kPathBytes = 6500;

    char m_szGuid[kGuidBytes];
    uint64_t m_ullPageId;
    uint64_t m_ullReserved1;
    unsigned char m_bitmap[kBitmapBytes];
    uint64_t m_ullExtentNumber;
    uint64_t m_ullReserved2;
    uint64_t m_ullReserved3;
    char m_szPath[kPathBytes];

    FileExtentRecord() { initialize(); }
    // Every field zero.
    void initialize();
    // Zeroes the record, copies at most 32 bytes of the GUID and 6500 of the path, and sets the
    // page id and the file's total number of extents.
    void initialize(const std::string& strGuid, uint64_t ullPageId, const std::string& strPath,
                    uint64_t ullExtentNumber);

    // The GUID and path texts, up to their first zero byte or the field's end.
    std::string GetGuid() const;
    std::string GetPath() const;

    // Bytes of one bitmap page: one page covers 256 * 8 = 2048 extents.
    static uint32_t GetBitMapPageSize() { return kBitmapBytes; }
};
