/*
 * Holds the shared base of the archive manager queries and two of the queries themselves. A query
 * calls LoadCatalog, which journals it and reads the catalog into a record, and passes that record
 * to ForEachArchiveFile, which walks the jobs and their archive files. The walk calls the query's
 * visitor, which filters the entries and collects the answer. The record is local to each call, so
 * queries share no state through the object.
 */
#include "Platform/Index/ArMgrClientAPI.h"

#include <cerrno>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/JobManager/CJobJournal.h"

namespace
{
// A whole decimal number of the catalog; an absent key reads as the given default text.
bool ReadNumber(const CServerFixtures::Record& record, const char* key, const char* absent, uint64_t& value)
{
    // Callers pass "" as the default for a key that has to be there and a number for one that may
    // be left out. The bound keeps each value within the signed 64-bit range.
    return CArguments::ParseWholeNumber(record.get<std::string>(key, absent), uint64_t(INT64_MAX), value);
}

// One archive file of the catalog; false when a number is malformed.
bool ReadArchiveFile(const CServerFixtures::Record& record, uint64_t jobId, GetArchFileListForJobRetCC_t& file,
                     uint64_t& lastOfCycleTime)
{
    file.jobId = jobId;
    if (!ReadNumber(record, "id", "", file.archFileId) || !ReadNumber(record, "type", "0", file.fileType) ||
        !ReadNumber(record, "creationTime", "0", file.creationTime) ||
        !ReadNumber(record, "backupType", "0", file.backupType))
        return false;
    // The flag is compared as text, so "True" or "1" makes the record malformed instead of reading
    // as false.
    const std::string snap = record.get<std::string>("isSnap", "false");
    if (snap != "true" && snap != "false")
        return false;
    file.isSnap = snap == "true";
    // creationTime has to be read before this point, because its text is the default: creationTime
    // 900 without a lastOfCycleTime gives 900, with "1000" given it is 1000.
    const std::string creation = std::to_string(file.creationTime);
    return ReadNumber(record, "lastOfCycleTime", creation.c_str(), lastOfCycleTime);
}

int Malformed(const std::string& path, const char* what)
{
    LOG(-1, "The archive manager's catalog [%s] is malformed: %s", path.c_str(), what);
    return EINVAL;
}
}  // namespace

ArMgrClientAPI::ArMgrClientAPI() {}

ArMgrClientAPI::~ArMgrClientAPI() {}

std::string ArMgrClientAPI::CatalogFile()
{
    return CAgentHome::ServerDirectory() + "/archivemanager.json";
}

int ArMgrClientAPI::LoadCatalog(const std::string& strQuery, const std::string& strFields, CServerFixtures::Record& catalog) const
{
    uint32_t scripted = 0;
    std::string scriptedText;
    // Journaling comes before the file is read, so a query is recorded even when the catalog is
    // missing. The scripted code is not passed on: its text is logged and the caller gets EIO.
    if (!CJobJournal::RecordCall(CJobJournal::GetCurrentJobId(), "ArMgr::" + strQuery, strFields, &scripted, &scriptedText))
    {
        LOG(-1, "Archive manager query %s failed: %s", strQuery.c_str(), scriptedText.c_str());
        return EIO;
    }
    const std::string path = CatalogFile();
    CZuError error = CServerFixtures::Load(path, catalog);
    // This test has to come before the general one, which would turn a missing file into EINVAL as
    // well.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
    {
        LOG(-1, "The archive manager has no catalog [%s]", path.c_str());
        return ENOENT;
    }
    if (error.IsError())
    {
        LOG(-1, "The archive manager's catalog [%s] cannot be read: %s", path.c_str(), error.AsString().c_str());
        return EINVAL;
    }
    return 0;
}

int ArMgrClientAPI::ForEachArchiveFile(const CServerFixtures::Record& catalog, const ArchiveFileVisitor& visit) const
{
    auto jobs = catalog.get_child_optional("jobs");
    if (!jobs)
        return 0;
    for (const auto& job : *jobs)
    {
        uint64_t jobId = 0;
        if (!ReadNumber(job.second, "jobId", "", jobId))
            return Malformed(CatalogFile(), "a job without a decimal \"jobId\"");
        const std::string dataMover = job.second.get<std::string>("dataMover", "");
        // A false answer here skips this job only. Its archive files are then not parsed, so a
        // malformed number in them does not fail a query about another job.
        if (!visit(jobId, dataMover, nullptr, 0))
            continue;
        if (auto files = job.second.get_child_optional("archiveFiles"))
            for (const auto& entry : *files)
            {
                GetArchFileListForJobRetCC_t file;
                uint64_t lastOfCycle = 0;
                if (!ReadArchiveFile(entry.second, jobId, file, lastOfCycle))
                    return Malformed(CatalogFile(), "an archive file with a malformed number");
                // A false answer here ends the whole walk, later jobs included, and still counts
                // as success. The visitor has to remember for itself whether it found what it
                // wanted.
                if (!visit(jobId, dataMover, &file, lastOfCycle))
                    return 0;
            }
    }
    return 0;
}

int ArMgrClientAPI::getArchFileListForSnapshotJob(const GetArchFileInfoForSnapJob_ArgsCC_t& args,
                                                  GetArchFileInfoForSnapJob_Ret_t& ret)
{
    CServerFixtures::Record catalog;
    int status = LoadCatalog("getArchFileListForSnapshotJob",
                             std::to_string(args.jobId) + " " + std::to_string(args.appNumber) + " " +
                                 std::to_string(args.realmsetId) + " " + std::to_string(args.snapJobId),
                             catalog);
    if (status != 0)
        return status;
    GetArchFileInfoForSnapJob_Ret_t answer;
    // For the wanted job the call without a file sets the data mover, and the calls after it
    // append the files. They go into a local answer, so a malformed row met halfway leaves ret as
    // it was.
    status = ForEachArchiveFile(catalog, [&](uint64_t jobId, const std::string& dataMover, const GetArchFileListForJobRetCC_t* pFile,
                                             uint64_t) {
        if (jobId != args.snapJobId)
            return false;
        if (!pFile)
            answer.strDataMoverHost = dataMover;
        else
            answer.archiveFiles.push_back(*pFile);
        return true;
    });
    if (status == 0)
        ret = answer;
    return status;
}

int ArMgrClientAPI::getLastAfileOfCycle(const GetLastAfileOfCycleArgs_t& args, GetLastAfileOfCycleRet_t& ret)
{
    CServerFixtures::Record catalog;
    int status = LoadCatalog("getLastAfileOfCycle",
                             std::to_string(args.archFileId) + " " + std::to_string(args.jobId) + " " +
                                 std::to_string(args.fileType),
                             catalog);
    if (status != 0)
        return status;
    bool bFound = false;
    status = ForEachArchiveFile(catalog, [&](uint64_t jobId, const std::string&, const GetArchFileListForJobRetCC_t* pFile,
                                             uint64_t lastOfCycle) {
        // The archive file may belong to any job, so every job is entered.
        if (!pFile)
            return true;
        if (pFile->archFileId != args.archFileId)
            return true;
        ret = GetLastAfileOfCycleRet_t();
        ret.archFileId = pFile->archFileId;
        ret.jobId = jobId;
        ret.fileType = pFile->fileType;
        // The creation time of the answer is the last-of-cycle time: file 5001 with creationTime
        // 900 and lastOfCycleTime 1000 answers 1000.
        ret.creationTime = lastOfCycle;
        bFound = true;
        return false;
    });
    // Without bFound, a walk that ended without a match would look the same as one stopped by a
    // match, since both give status 0.
    if (status != 0 || bFound)
        return status;
    LOG(-1, "The archive manager knows no archive file %llu", static_cast<unsigned long long>(args.archFileId));
    return ENOENT;
}
