#include "Scan/Brindle/CArchiveDeleteRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <map>
#include <vector>

#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Scan/Brindle/CArchiveDeleteConsumer.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"

namespace
{
struct SIntent
{
    std::string strPath;
    uint64_t ullSize;
    dev_t dev;
    ino_t ino;
};

// The whole lines of a record file (a last line without its line feed is left out, and
// bCutShort tells of it); a missing file has none.
CZuError ReadWholeLines(const std::string& strPath, std::vector<std::string>& lines, bool& bCutShort)
{
    bCutShort = false;
    CFileLineReader reader;
    CZuError error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
        return FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) ? CZuError::Success() : error.Push(FXLOC);
    std::string strLine;
    while (reader.Next(strLine))
    {
        bCutShort = !reader.LastLineEnded();
        if (!bCutShort)
            lines.push_back(strLine);
    }
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, EIO, "read(%s) failed", strPath.c_str());
    return CZuError::Success();
}

// Whether the file the intent names is still where the removal would have found it: looked up as
// the removal looks it up (folders opened from "/" without following a link), so a link planted
// in its way afterwards leads nowhere else. False when it is gone or something else has its name.
CZuError StillThere(const SIntent& intent, bool& bThere)
{
    bThere = false;
    auto_handle folder;
    std::string strName;
    CZuError walk = CArchiveDeleteConsumer::OpenParentFolder(intent.strPath, nullptr, folder, strName);
    struct stat status;
    int nErr = 0;
    if (walk.IsError())
        nErr = FXErrorUtil::GetErrNo(walk);
    else if (fstatat(folder.get(), strName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        nErr = errno;
    else
        bThere = status.st_dev == intent.dev && status.st_ino == intent.ino;
    // No such name, or a folder on the way is no folder (any more): the file is not there.
    if (walk.IsError() ? nErr != ENOENT && nErr != ENOTDIR && nErr != ELOOP : nErr != 0 && nErr != ENOENT)
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr ? nErr : EINVAL, "Whether [%s] was removed by an earlier attempt cannot be told",
                                       intent.strPath.c_str());
    return CZuError::Success();
}
}  // namespace

int CArchiveDeleteRecovery::NotRemovedCode()
{
    return int(FXErrorUtil::ErrorErrNo(FXLOC, ECANCELED).GetErrorCode());
}

CZuError CArchiveDeleteRecovery::SettleEarlierAttempts(const std::string& strJobFolder, int64_t llJobId, SSettled& settled)
{
    // Each attempt's delete log is made before its intent journal, so the logs lead to every journal.
    std::list<std::string> logs;
    CZuError error = CArchiveDeleteRecord::DeleteLogsOf(strJobFolder, llJobId, logs);
    if (error.IsError())
        return error.Push(FXLOC, "The records of earlier attempts in [%s] cannot be listed", strJobFolder.c_str());
    for (const std::string& strLog : logs)
    {
        error = SettleJournal(CArchiveDeleteRecord::IntentJournalOf(strLog), strLog, settled);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (settled.llRemoved != 0 || settled.llNotRemoved != 0)
        LOG(0, "Earlier attempts of job %lld: %lld interrupted removals took place, %lld did not", (long long)llJobId,
            (long long)settled.llRemoved, (long long)settled.llNotRemoved);
    return CZuError::Success();
}

CZuError CArchiveDeleteRecovery::SettleJournal(const std::string& strJournal, const std::string& strDeleteLog,
                                               SSettled& settled)
{
    std::vector<std::string> lines;
    bool bCutShort = false;
    CZuError error = ReadWholeLines(strJournal, lines, bCutShort);
    if (error.IsError())
        return error.Push(FXLOC, "The intent journal [%s] cannot be read", strJournal.c_str());
    std::vector<SIntent> intents;
    for (const std::string& strLine : lines)
    {
        SIntent intent;
        if (CArchiveDeleteRecord::ParseIntent(strLine, intent.strPath, intent.ullSize, intent.dev, intent.ino))
            intents.push_back(intent);
        else
            LOG(0, "Ignoring invalid intent line [%s] of [%s]", strLine.c_str(), strJournal.c_str());
    }
    if (intents.empty())
        return CZuError::Success();

    lines.clear();
    error = ReadWholeLines(strDeleteLog, lines, bCutShort);
    if (error.IsError())
        return error.Push(FXLOC, "The delete log [%s] cannot be read", strDeleteLog.c_str());
    std::map<std::string, int64_t> outcomes;
    for (const std::string& strLine : lines)
    {
        std::string strPath;
        uint64_t ullSize = 0;
        int nCode = 0;
        if (CArchiveDeleteRecord::ParseOutcome(strLine, strPath, ullSize, nCode))
            ++outcomes[strPath];
    }

    std::string strMissing;
    for (const SIntent& intent : intents)
    {
        int64_t& llOutcomes = outcomes[intent.strPath];
        if (llOutcomes > 0)
        {
            --llOutcomes;
            continue;
        }
        bool bThere = false;
        error = StillThere(intent, bThere);
        if (error.IsError())
            return error;
        const int nCode = bThere ? NotRemovedCode() : 0;
        LOG(0, "[%s] %s by an earlier attempt of the job", intent.strPath.c_str(), nCode == 0 ? "was removed" : "was kept");
        ++(nCode == 0 ? settled.llRemoved : settled.llNotRemoved);
        strMissing += CArchiveDeleteRecord::OutcomeLine(intent.strPath, intent.ullSize, nCode);
    }
    if (strMissing.empty())
        return CZuError::Success();

    auto_handle log;
    error = FXFile::OpenForAppend(strDeleteLog, log);
    if (error.IsError())
        return error.Push(FXLOC, "The delete log [%s] cannot be completed", strDeleteLog.c_str());
    // A line the earlier attempt could only write in part is ended first, so it stays on its own.
    if (bCutShort)
        strMissing.insert(0, "\n");
    error = CArchiveDeleteRecord::AppendAll(log.get(), strMissing, strDeleteLog);
    if (!error.IsError() && fdatasync(log.get()) != 0)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "fdatasync(%s) failed", strDeleteLog.c_str());
    if (error.IsError())
        return error.Push(FXLOC, "The delete log [%s] cannot be completed", strDeleteLog.c_str());
    return CZuError::Success();
}
