#include "Scan/Brindle/CArchiveDeleteRecovery.h"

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
#include "Base/auto_handle.h"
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
        return FXErrorUtil::IsWin32(error, 2) ? CZuError::Success() : error.Push(FXLOC);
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

// Whether the digits between prefix and suffix make the name one of the job's record files.
bool IsNumbered(const std::string& strName, const std::string& strPrefix, const std::string& strSuffix)
{
    if (strName.size() <= strPrefix.size() + strSuffix.size() || strName.compare(0, strPrefix.size(), strPrefix) != 0 ||
        strName.compare(strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) != 0)
        return false;
    const std::string strNumber = strName.substr(strPrefix.size(), strName.size() - strPrefix.size() - strSuffix.size());
    return strNumber.find_first_not_of("0123456789") == std::string::npos;
}
}  // namespace

int CArchiveDeleteRecovery::NotRemovedCode()
{
    return int(FXErrorUtil::ErrorErrNo(FXLOC, ECANCELED).GetErrorCode());
}

CZuError CArchiveDeleteRecovery::SettleEarlierAttempts(const std::string& strJobFolder, int64_t llJobId, SSettled& settled)
{
    const std::string strPrefix = "intent_" + std::to_string((long long)llJobId) + "_";
    std::list<std::string> journals;
    CZuError error = FXFile::GetMatchingFiles(strJobFolder, strPrefix + "*.journal", journals);
    if (error.IsError())
        return error.Push(FXLOC, "The records of earlier attempts in [%s] cannot be listed", strJobFolder.c_str());
    for (const std::string& strJournal : journals)
    {
        const std::string strName = strJournal.substr(strJournal.rfind('/') + 1);
        if (!IsNumbered(strName, strPrefix, ".journal"))
            continue;
        const std::string strLog = strJobFolder + "/backup_" + strName.substr(7, strName.size() - 7 - 8) + ".log";
        error = SettleJournal(strJournal, strLog, settled);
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
        struct stat status;
        int nCode = 0;
        if (lstat(intent.strPath.c_str(), &status) == 0)
            nCode = status.st_dev == intent.dev && status.st_ino == intent.ino ? NotRemovedCode() : 0;
        else if (errno != ENOENT && errno != ENOTDIR)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Whether [%s] was removed by an earlier attempt cannot be told",
                                           intent.strPath.c_str());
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
