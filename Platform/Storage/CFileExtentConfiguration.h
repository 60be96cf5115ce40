#pragma once
#include <cstdint>
#include <string>

namespace FILEASEXTENTSAPI
{
// A subclient's extent-backup configuration, filled by CFileExtentBackupConfigReader: whether
// files are backed up as extents, whether backups are ACL-only, and the size from which a file
// is backed up as extents. The other fields are the reader's own (unused by the scan).
class CFileExtentConfiguration
{
public:
    CFileExtentConfiguration()
        : m_bExtentBackupEnabled(false),
          m_bACLOnlyBackup(false),
          m_ullFileSize(0),
          m_ullExtentSize(0),
          m_nVersion(3),
          m_bAdjusted(false)
    {
    }
    ~CFileExtentConfiguration() {}

    bool m_bExtentBackupEnabled;
    bool m_bACLOnlyBackup;
    std::string m_strSlabs;
    uint64_t m_ullFileSize;
    // The default extent size the reader applies (bytes).
    uint64_t m_ullExtentSize;
    int32_t m_nVersion;
    // The reader raised the configured file size to its supported minimum.
    bool m_bAdjusted;
};
} // namespace FILEASEXTENTSAPI
