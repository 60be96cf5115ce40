#include "Scan/Brindle/CArchiveDeleteRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Scan/Brindle/CArchiveDeleteConsumer.h"

namespace
{
typedef CArchiveDeleteRecord::SIntent SIntent;

// The whole lines of a record file from byte llFrom on (a last line without its line feed is left
// out, and bCutShort tells of it); a missing file has none.
CZuError ReadWholeLines(const std::string& strPath, off_t llFrom, std::vector<std::string>& lines, bool& bCutShort)
{
    bCutShort = false;
    CFileLineReader reader;
    CZuError error = reader.Open(strPath, FXFile::eReadCollectFile);
    if (error.IsError())
        return FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound) ? CZuError::Success() : error.Push(FXLOC);
    std::string strLine;
    off_t llAt = 0;
    while (reader.Next(strLine))
    {
        bCutShort = !reader.LastLineEnded();
        const off_t llStart = llAt;
        llAt += off_t(strLine.size()) + (bCutShort ? 0 : 1);
        if (!bCutShort && llStart >= llFrom)
            lines.push_back(strLine);
    }
    if (reader.Failed())
        return FXErrorUtil::ErrorErrNo(FXLOC, EIO, "read(%s) failed", strPath.c_str());
    return CZuError::Success();
}

// The identity of the file folder/name; bThere false when there is no such name.
CZuError IdentityAt(int nFolder, const std::string& strName, const std::string& strPath, CArchiveFileIdentity& identity,
                    bool& bThere)
{
    bThere = false;
    CZuError error = CArchiveFileIdentity::Of(nFolder, strName, identity);
    if (!error.IsError())
    {
        bThere = true;
        return CZuError::Success();
    }
    if (FXErrorUtil::IsErrNo(error, ENOENT))
        return CZuError::Success();
    return error.Push(FXLOC, "Whether [%s] was removed by an earlier attempt cannot be told", strPath.c_str());
}

// Whether the file the intent names was left in place by the earlier attempt: looked up as the
// removal looks it up (folders opened from "/" without following a link), so a link planted in
// its way afterwards leads nowhere else. A file found at its aside name gets its name back. With
// bKept the attempt recorded that it kept the file: only the aside name is looked at.
CZuError StillThere(const SIntent& intent, bool bKept, bool& bThere)
{
    bThere = bKept;
    auto_handle folder;
    std::string strName;
    CZuError walk = CArchiveDeleteConsumer::OpenParentFolder(intent.strPath, nullptr, folder, strName);
    if (walk.IsError())
    {
        // No such folder, or a folder on the way is no folder (any more): the file is not there.
        const int nErr = FXErrorUtil::GetErrNo(walk);
        if (nErr == ENOENT || nErr == ENOTDIR || nErr == ELOOP)
            return CZuError::Success();
        return walk.Push(FXLOC, "Whether [%s] was removed by an earlier attempt cannot be told", intent.strPath.c_str());
    }
    CArchiveFileIdentity now;
    bool bFound = false;
    if (!intent.strAside.empty())
    {
        CZuError error = IdentityAt(folder.get(), intent.strAside, intent.strPath, now, bFound);
        if (error.IsError())
            return error;
        if (bFound && intent.identity.IsSameFile(now, true))
        {
            bThere = true;
            if (renameat2(folder.get(), intent.strAside.c_str(), folder.get(), strName.c_str(), RENAME_NOREPLACE) == 0)
                LOG(0, "[%s] was moved aside as [%s] by an earlier attempt of the job and gets its name back",
                    intent.strPath.c_str(), intent.strAside.c_str());
            else
                LOG(-1, "[%s] was moved aside as [%s] by an earlier attempt of the job; its name is taken (errno %d), so it "
                        "stays under the aside name",
                    intent.strPath.c_str(), intent.strAside.c_str(), errno);
            return CZuError::Success();
        }
    }
    if (bKept)
        return CZuError::Success();
    CZuError error = IdentityAt(folder.get(), strName, intent.strPath, now, bFound);
    if (error.IsError())
        return error;
    bThere = bFound && intent.identity.IsSameFile(now);
    return CZuError::Success();
}
}  // namespace

int CArchiveDeleteRecovery::NotRemovedCode()
{
    return int(FXErrorUtil::ErrorErrNo(FXLOC, ECANCELED).GetErrorCode());
}

CArchiveDeleteRecovery::SReport CArchiveDeleteRecovery::DeleteLog()
{
    SReport report;
    report.namesPath = [](const std::string& strLine, std::string& strPath) {
        uint64_t ullSize = 0;
        int nCode = 0;
        return CArchiveDeleteRecord::ParseOutcome(strLine, strPath, ullSize, nCode);
    };
    report.lineFor = [](const SIntent& intent, bool bRemoved) {
        return CArchiveDeleteRecord::OutcomeLine(intent.strPath, intent.ullSize, bRemoved ? 0 : NotRemovedCode());
    };
    return report;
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
        error = SettleJournal(CArchiveDeleteRecord::IntentJournalOf(strLog), strLog, DeleteLog(), settled);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (settled.llRemoved != 0 || settled.llNotRemoved != 0)
        LOG(0, "Earlier attempts of job %lld: %lld interrupted removals took place, %lld did not", (long long)llJobId,
            (long long)settled.llRemoved, (long long)settled.llNotRemoved);
    return CZuError::Success();
}

CZuError CArchiveDeleteRecovery::SettleJournal(const std::string& strJournal, const std::string& strReport,
                                               const SReport& report, SSettled& settled)
{
    std::vector<std::string> lines;
    bool bCutShort = false;
    CZuError error = ReadWholeLines(strJournal, 0, lines, bCutShort);
    if (error.IsError())
        return error.Push(FXLOC, "The intent journal [%s] cannot be read", strJournal.c_str());
    off_t llReportFrom = 0;
    std::vector<SIntent> intents;
    std::map<std::pair<std::string, std::string>, int64_t> kept;
    for (size_t n = 0; n < lines.size(); ++n)
    {
        SIntent intent;
        std::string strPath, strAside;
        if (CArchiveDeleteRecord::ParseIntent(lines[n], intent))
            intents.push_back(intent);
        else if (CArchiveDeleteRecord::ParseKept(lines[n], strPath, strAside))
            ++kept[std::make_pair(strPath, strAside)];
        else if (n != 0 || !CArchiveDeleteRecord::ParseReportStart(lines[n], llReportFrom))
            LOG(0, "Ignoring invalid intent line [%s] of [%s]", lines[n].c_str(), strJournal.c_str());
    }
    if (intents.empty())
        return CZuError::Success();

    lines.clear();
    error = ReadWholeLines(strReport, llReportFrom, lines, bCutShort);
    if (error.IsError())
        return error.Push(FXLOC, "The record [%s] cannot be read", strReport.c_str());
    std::map<std::string, int64_t> outcomes;
    for (const std::string& strLine : lines)
    {
        std::string strPath;
        if (report.namesPath(strLine, strPath))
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
        int64_t& llKept = kept[std::make_pair(intent.strPath, intent.strAside)];
        const bool bKept = llKept > 0;
        if (bKept)
            --llKept;
        bool bThere = false;
        error = StillThere(intent, bKept, bThere);
        if (error.IsError())
            return error;
        LOG(0, "[%s] %s by an earlier attempt of the job", intent.strPath.c_str(), bThere ? "was kept" : "was removed");
        ++(bThere ? settled.llNotRemoved : settled.llRemoved);
        strMissing += report.lineFor(intent, !bThere);
    }
    if (strMissing.empty())
        return CZuError::Success();

    auto_handle log;
    error = FXFile::OpenForAppend(strReport, log);
    if (error.IsError())
        return error.Push(FXLOC, "The record [%s] cannot be completed", strReport.c_str());
    // A line the earlier attempt could only write in part is ended first, so it stays on its own.
    if (bCutShort)
        strMissing.insert(0, "\n");
    error = CArchiveDeleteRecord::AppendAll(log.get(), strMissing, strReport);
    if (!error.IsError() && fdatasync(log.get()) != 0)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "fdatasync(%s) failed", strReport.c_str());
    if (error.IsError())
        return error.Push(FXLOC, "The record [%s] cannot be completed", strReport.c_str());
    return CZuError::Success();
}
