#pragma once
#include <cstdint>
#include <functional>

#include "Base/CZuError.h"
#include "Platform/Storage/CFileExtentBackupConfigEventArgs.h"
#include "Platform/Storage/CFileExtentConfiguration.h"

class Subclient;

namespace FILEASEXTENTSAPI
{
// Reads a subclient's extent-backup configuration from the management server (subclient fixture
// options "extentBackup", "aclOnlyBackup", "extentBackupFileSize" in bytes, "extentBackupSlabs").
//
// The file size defaults to 1 GiB when the subclient sets none (or 0); a configured size below
// the supported minimum of 1 MiB is raised to it, and the reader reports that as an event of
// kind 1 to the callback. The callback's result does not stop the reader. A failed query is
// Win32 1627 naming the query and its status.
class CFileExtentBackupConfigReader
{
public:
    typedef std::function<CZuError(CFileExtentBackupConfigEventArgs&)> Callback;

    static constexpr uint64_t kDefaultFileSize = uint64_t(1) << 30;
    static constexpr uint64_t kMinimumFileSize = uint64_t(1) << 20;
    static constexpr uint64_t kDefaultExtentSize = uint64_t(4) << 20;

    static CZuError GetFileExtentBackupConfiguration(Subclient& subclient, CFileExtentConfiguration& configuration,
                                                     Callback* pCallback);
};
} // namespace FILEASEXTENTSAPI
