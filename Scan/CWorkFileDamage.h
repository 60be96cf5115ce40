#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Base/FXCodeLocation.h"

// The cause of a work file that an earlier job (or an earlier phase of this job) wrote and that
// does not read as its writer wrote it: cut short, a line that is not of its form, empty where its
// writer never leaves it empty, or another kind of file in its place. Such a file is never used in
// part and never passed over: the step that reads it fails with this cause, which names the file
// and the line, and the job's pending cause names the file (see "Work files a later job reads" in
// docs/platform/08-work-files.md).
class CWorkFileDamage
{
public:
    // Win32 13 "The <what> [<path>] is incomplete or damaged: line <n>: <reason>" (without the
    // line part for line 0).
    static CZuError Damaged(const FXCodeLocation& location, const char* pszWhat, const std::string& strPath,
                            uint64_t ullLine, const std::string& strReason);
    // Raises the pending cause kEventWorkFileUnusable with the path through the job's event sink
    // (none installed: nothing to raise).
    static void RaisePendingCause(const std::string& strPath);
    // RaisePendingCause, then the error unchanged.
    static CZuError WithPendingCause(const CZuError& error, const std::string& strPath);
};
