/*
 * Collects a subclient's extent settings through four queries and turns them into a configuration
 * with a usable file size. An unset size gets the default, one that is too small is raised and
 * reported to the log and the optional callback, and others pass unchanged.
 */
#include "Platform/Storage/CFileExtentBackupConfigReader.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/Subclient.h"

namespace FILEASEXTENTSAPI
{
// Before C++17 a static constexpr member needs a definition like these when it is odr-used, for
// instance bound to a reference.
const uint64_t CFileExtentBackupConfigReader::kDefaultFileSize;
const uint64_t CFileExtentBackupConfigReader::kMinimumFileSize;
const uint64_t CFileExtentBackupConfigReader::kDefaultExtentSize;

CZuError CFileExtentBackupConfigReader::GetFileExtentBackupConfiguration(Subclient& subclient,
                                                                         CFileExtentConfiguration& configuration,
                                                                         Callback* pCallback)
{
    // The answers go into locals first, so a failed query returns with the caller's configuration
    // unchanged.
    bool bExtent = false, bACLOnly = false;
    uint64_t ullFileSize = 0;
    std::string strSlabs;
    if (int status = subclient.isFileExtentBackupEnabled(bExtent))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "isFileExtentBackupEnabled failed, status %d", status);
    if (int status = subclient.isACLOnlyBackupEnabled(bACLOnly))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "isACLOnlyBackupEnabled failed, status %d", status);
    if (int status = subclient.getFileExtentBackupMinFileSize(ullFileSize))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getFileExtentBackupMinFileSize failed, status %d", status);
    if (int status = subclient.getFileExtentBackupSlabs(strSlabs))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "getFileExtentBackupSlabs failed, status %d", status);

    configuration.m_bExtentBackupEnabled = bExtent;
    configuration.m_bACLOnlyBackup = bACLOnly;
    configuration.m_strSlabs = strSlabs;
    configuration.m_ullExtentSize = kDefaultExtentSize;
    configuration.m_bAdjusted = false;
    // Zero is tested before the minimum; otherwise an unset size would be raised to 1 MiB instead
    // of getting 1 GiB. A size of 524288 becomes 1048576 with m_bAdjusted set, while exactly
    // 1048576 is kept and not reported.
    if (ullFileSize == 0)
        configuration.m_ullFileSize = kDefaultFileSize;
    else if (ullFileSize < kMinimumFileSize)
    {
        configuration.m_ullFileSize = kMinimumFileSize;
        configuration.m_bAdjusted = true;
        LOG(0, "Extent backup file size [%llu] is below the supported minimum, using [%llu]",
            (unsigned long long)ullFileSize, (unsigned long long)kMinimumFileSize);
        // Both the pointer and the function may be empty; calling an empty std::function would
        // throw.
        if (pCallback && *pCallback)
        {
            // The record lives on this stack frame and args holds just its address, so a callback
            // that needs the numbers later must copy them.
            CFileExtentBackupConfigEventArgs::SFileSizeRaised record = {ullFileSize, kMinimumFileSize,
                                                                         kMinimumFileSize, kDefaultExtentSize};
            CFileExtentBackupConfigEventArgs args(CFileExtentBackupConfigEventArgs::eFileSizeRaised, &record);
            CZuError error = (*pCallback)(args);
            if (error.IsError())
                LOG(-1, "Extent configuration event callback failed: %s", error.AsString().c_str());
        }
    }
    else
        configuration.m_ullFileSize = ullFileSize;
    return CZuError::Success();
}
} // namespace FILEASEXTENTSAPI
