/*
 * Answers which earlier snapshot jobs of a subclient were never copied, and whether jobs of the
 * cycle were aged. It loads the catalog through LoadCatalog, looks for the asked snapshot job and
 * reads that job's optional fields. The result is built locally and handed over at the end, so an
 * error on the way leaves the caller's answer as it was.
 */
#include <cerrno>

#include "Base/CLogWriter.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Index/ArMgrClientAPI.h"

namespace
{
// The third argument is the text used for an absent key: "" for the job ids, "2" for the realmset
// id and the backup level.
bool ReadCatalogNumber(const CServerFixtures::Record& record, const char* key, const char* absent, uint64_t& value)
{
    return CArguments::ParseWholeNumber(record.get<std::string>(key, absent), uint64_t(INT64_MAX), value);
}
}  // namespace

int ArMgrClientAPI::getUnMaterializedSnaps(const GetUnMaterializedSnapsArgs_t& args, GetUnMaterializedSnapsRet_t& ret)
{
    CServerFixtures::Record catalog;
    int status = LoadCatalog("getUnMaterializedSnaps",
                             std::to_string(args.appNumber) + " " + std::to_string(args.snapJobId) + " " +
                                 std::to_string(args.realmsetId),
                             catalog);
    if (status != 0)
        return status;
    GetUnMaterializedSnapsRet_t answer;
    auto jobs = catalog.get_child_optional("jobs");
    if (jobs)
        for (const auto& job : *jobs)
        {
            uint64_t jobId = 0;
            // The id is parsed before the comparison, so a malformed one fails the query even when
            // it belongs to a job other than the asked one.
            if (!ReadCatalogNumber(job.second, "jobId", "", jobId))
            {
                LOG(-1, "The archive manager's catalog [%s] is malformed: a job without a decimal \"jobId\"", CatalogFile().c_str());
                return EINVAL;
            }
            if (jobId != args.snapJobId)
                continue;
            const std::string aged = job.second.get<std::string>("agedInCycle", "false");
            if (aged != "true" && aged != "false")
            {
                LOG(-1, "The archive manager's catalog [%s] is malformed: \"agedInCycle\" is [%s]", CatalogFile().c_str(), aged.c_str());
                return EINVAL;
            }
            // Both optional fields may be absent: the flags are then 0 and the list stays empty,
            // which is a valid answer with status 0.
            answer.flags = aged == "true" ? GetUnMaterializedSnapsRet_t::kJobsAgedInCycle : 0;
            if (auto snaps = job.second.get_child_optional("unmaterializedSnaps"))
                for (const auto& entry : *snaps)
                {
                    GetUnMaterializedSnaps_Info info;
                    // An entry with only jobId 6901 is added with realmset 2 and backup level 2.
                    // One malformed entry fails the whole query, so a shortened list is not passed
                    // off as complete.
                    if (!ReadCatalogNumber(entry.second, "jobId", "", info.snapJobId) ||
                        !ReadCatalogNumber(entry.second, "realmsetId", "2", info.realmsetId) ||
                        !ReadCatalogNumber(entry.second, "backupLevel", "2", info.backupLevel))
                    {
                        LOG(-1, "The archive manager's catalog [%s] is malformed: an unmaterialised snapshot job with a malformed number",
                            CatalogFile().c_str());
                        return EINVAL;
                    }
                    answer.snapJobs.push_back(info);
                }
        }
    ret = answer;
    return 0;
}
