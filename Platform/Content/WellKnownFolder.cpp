/*
 * Deletes a leftover mapping file from a results folder, treating an absent file as the normal
 * case and logging other failures.
 */
#include "Platform/Content/WellKnownFolder.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"

void WellKnownFolder::CleanupMappingFile(const std::string& folder, int64_t lastJobId)
{
    std::string path = folder;
    FXPath::Append(path, kMappingFileName, 0);
    CZuError error = FXFile::RemoveFile(path);
    // The caller gets no status, so the log is the only trace of a stale mapping left behind. The
    // job id serves this message alone and does not select the file.
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        LOG(-1, "Failed to remove the moniker mapping [%s] of job %lld: %s", path.c_str(), (long long)lastJobId,
            error.AsString().c_str());
}
