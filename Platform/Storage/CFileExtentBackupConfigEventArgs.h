#pragma once
#include <cstdint>

namespace FILEASEXTENTSAPI
{
// A configuration event of CFileExtentBackupConfigReader: its kind and the reader's record.
//
// Kind 1 (eFileSizeRaised): the configured file size was below the supported minimum and was
// raised to it; the record is an SFileSizeRaised, its four byte counts in this order:
// configured size, supported minimum, applied size, default extent size.
class CFileExtentBackupConfigEventArgs
{
public:
    enum EKind
    {
        eFileSizeRaised = 1
    };

    struct SFileSizeRaised
    {
        uint64_t ullConfiguredFileSize;
        uint64_t ullMinimumFileSize;
        uint64_t ullAppliedFileSize;
        uint64_t ullExtentSize;
    };

    CFileExtentBackupConfigEventArgs(int32_t nKind, const void* pRecord) : m_nKind(nKind), m_pRecord(pRecord) {}

    int32_t m_nKind;
    const void* m_pRecord;
};
} // namespace FILEASEXTENTSAPI
