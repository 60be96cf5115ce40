/*
 * Keeps one empty file per job and kind as a flag on disk, and turns such names back into job ids.
 * Mark and Unmark take the path from NameOf, change the folder entry and then sync the folder;
 * Others lists by the same prefix and passes each suffix through ParseJobId. Nothing is held in
 * memory, so the folder's entries are the whole record.
 */
#include "Scan/Brindle/CUnsettledRemovals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <list>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"
#include "Scan/CSubclientScanLock.h"

const char* const CUnsettledRemovals::kFilePrefix = CSubclientScanLock::kUnsettledRemovalsPrefix;

const char* CUnsettledRemovals::KindName(EKind kind) { return kind == eDeleteJob ? "delete" : "prune"; }

std::string CUnsettledRemovals::NameOf(EKind kind, int64_t llJobId)
{
    return std::string(kFilePrefix) + KindName(kind) + "." + std::to_string((long long)llJobId);
}

CZuError CUnsettledRemovals::Mark(const std::string& strFolder, EKind kind, int64_t llJobId)
{
    const std::string strPath = strFolder + "/" + NameOf(kind, llJobId);
    // With neither O_EXCL nor O_TRUNC an existing mark simply opens, so marking twice succeeds.
    // O_NONBLOCK keeps the open from waiting for a reader should the name be a FIFO.
    auto_handle mark(open(strPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!mark.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The mark of job %lld's removals [%s] cannot be made", (long long)llJobId,
                                       strPath.c_str());
    if (fsync(mark.get()) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fsync(%s) failed", strPath.c_str());
    // Syncing the file alone need not save its name; a crash could still lose the new folder
    // entry.
    CZuError error = CArchiveDeleteRecord::SyncFolderOf(strPath);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CUnsettledRemovals::Unmark(const std::string& strFolder, EKind kind, int64_t llJobId)
{
    const std::string strPath = strFolder + "/" + NameOf(kind, llJobId);
    if (unlink(strPath.c_str()) != 0)
    {
        if (errno == ENOENT)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The mark of job %lld's removals [%s] cannot be taken away",
                                       (long long)llJobId, strPath.c_str());
    }
    CZuError error = CArchiveDeleteRecord::SyncFolderOf(strPath);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CUnsettledRemovals::Others(const std::string& strFolder, EKind kind, int64_t llOwnJobId, std::vector<int64_t>& jobs)
{
    jobs.clear();
    const std::string strPrefix = std::string(kFilePrefix) + KindName(kind) + ".";
    std::list<std::string> candidates;
    CZuError error = FXFile::GetMatchingFiles(strFolder, strPrefix + "*", candidates);
    if (error.IsError())
        return error.Push(FXLOC, "The marks of unsettled removals in [%s] cannot be listed", strFolder.c_str());
    for (const std::string& strPath : candidates)
    {
        // For kind "prune" and job 42 the suffix after the last slash and the prefix is "42".
        const std::string strNumber = strPath.substr(strPath.rfind('/') + 1 + strPrefix.size());
        int64_t llJobId = 0;
        if (ParseJobId(strNumber, llJobId) && llJobId != llOwnJobId)
            jobs.push_back(llJobId);
    }
    // Sorted as numbers, so 9 comes before 10, unlike in name order.
    std::sort(jobs.begin(), jobs.end());
    return CZuError::Success();
}

bool CUnsettledRemovals::ParseJobId(const std::string& strDigits, int64_t& llJobId)
{
    llJobId = 0;
    // 19 digits is the length of the largest id, 9223372036854775807. "042" is refused, so one id
    // has one spelling.
    if (strDigits.empty() || strDigits.size() > 19 || strDigits[0] == '0' ||
        strDigits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const long long llValue = strtoll(strDigits.c_str(), nullptr, 10);
    // Nineteen digits can still overflow: 9999999999999999999 sets ERANGE, which strtoll never
    // clears itself, hence the reset above.
    if (errno == ERANGE || llValue <= 0)
        return false;
    llJobId = int64_t(llValue);
    return true;
}
