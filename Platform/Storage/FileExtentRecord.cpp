/*
 * Fills and reads the fixed-size text fields of an extent record, which hold zero-filled text that
 * need not end in a zero.
 */
#include "Platform/Storage/FileExtentRecord.h"

#include <algorithm>
#include <cstring>

namespace
{
std::string TextOf(const char* field, size_t size)
{
    // The search stays inside the field: a 5-character text ends at its first zero, and a full
    // 32-byte GUID has none, so all 32 bytes are returned.
    const void* end = memchr(field, 0, size);
    return std::string(field, end ? static_cast<const char*>(end) - field : size);
}
}  // namespace

void FileExtentRecord::initialize()
{
    memset(m_szGuid, 0, sizeof(m_szGuid));
    m_ullPageId = 0;
    m_ullReserved1 = 0;
    memset(m_bitmap, 0, sizeof(m_bitmap));
    m_ullExtentNumber = 0;
    m_ullReserved2 = 0;
    m_ullReserved3 = 0;
    memset(m_szPath, 0, sizeof(m_szPath));
}

void FileExtentRecord::initialize(const std::string& strGuid, uint64_t ullPageId, const std::string& strPath,
                                  uint64_t ullExtentNumber)
{
    // Zeroing first matters, as shorter texts rely on the zeros behind them; longer ones are cut
    // without notice.
    initialize();
    memcpy(m_szGuid, strGuid.data(), std::min(strGuid.size(), sizeof(m_szGuid)));
    memcpy(m_szPath, strPath.data(), std::min(strPath.size(), sizeof(m_szPath)));
    m_ullPageId = ullPageId;
    m_ullExtentNumber = ullExtentNumber;
}

std::string FileExtentRecord::GetGuid() const { return TextOf(m_szGuid, sizeof(m_szGuid)); }

std::string FileExtentRecord::GetPath() const { return TextOf(m_szPath, sizeof(m_szPath)); }
