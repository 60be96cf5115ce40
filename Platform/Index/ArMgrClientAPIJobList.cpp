// ArMgrClientAPI: the jobs of a subclient and the archive files of a list of jobs.
#include <algorithm>

#include "Base/CLogWriter.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Index/ArMgrClientAPI.h"

namespace
{
// Joins with commas, so 7001 and 7002 become "7001,7002". An empty list gives "-", which keeps its
// place among the blank-separated fields of the journal entry.
template <typename Numbers>
std::string JoinNumbers(const Numbers& numbers)
{
    std::string text;
    for (const auto& number : numbers)
        text += (text.empty() ? "" : ",") + std::to_string(number);
    return text.empty() ? std::string("-") : text;
}
}  // namespace

// Reads the "jobs" table itself, because the visitor of ForEachArchiveFile is not given a job's
// "appNumber". The result collects in a local answer, so an error return leaves ret untouched.
int ArMgrClientAPI::getJobListByAppId(const GetJobListByAppIdArgsCC_t& args, GetJobListByAppIdRetCC_t& ret)
{
    CServerFixtures::Record catalog;
    int status = LoadCatalog("getJobListByAppId", std::to_string(args.appNumber), catalog);
    if (status != 0)
        return status;
    GetJobListByAppIdRetCC_t answer;
    if (auto jobs = catalog.get_child_optional("jobs"))
        for (const auto& job : *jobs)
        {
            const std::string text = job.second.get<std::string>("appNumber", "");
            uint64_t appNumber = 0;
            uint64_t jobId = 0;
            // The bound is the 32-bit maximum, so an "appNumber" of 4294967296 is malformed. Empty
            // text is let through here and skipped below.
            if (!text.empty() && !CArguments::ParseWholeNumber(text, uint64_t(UINT32_MAX), appNumber))
            {
                LOG(-1, "The archive manager's catalog [%s] is malformed: a job with a malformed \"appNumber\"",
                    CatalogFile().c_str());
                return EINVAL;
            }
            // The test for empty text is needed: appNumber is still 0 for such a job, which would
            // otherwise match a request for application 0.
            if (text.empty() || appNumber != args.appNumber)
                continue;
            // The job id is parsed after the filter, so a malformed one fails the query only when
            // the job belongs to the asked subclient.
            if (!CArguments::ParseWholeNumber(job.second.get<std::string>("jobId", ""), uint64_t(INT64_MAX), jobId))
            {
                LOG(-1, "The archive manager's catalog [%s] is malformed: a job without a decimal \"jobId\"",
                    CatalogFile().c_str());
                return EINVAL;
            }
            JobIdListEl_t element;
            element.jobId = jobId;
            answer.jobList.push_back(element);
        }
    ret = answer;
    return 0;
}

// Filters by job id in the walk of ForEachArchiveFile. The list is searched once for each job of
// the catalog, so an id given twice does not add its files twice.
int ArMgrClientAPI::getArchFileListForJobList(const GetArchFileListForJobListArgsCC_t& args,
                                              std::list<GetArchFileListForJobRetCC_t>& ret)
{
    CServerFixtures::Record catalog;
    int status = LoadCatalog("getArchFileListForJobList",
                             std::to_string(args.realmsetId) + " " + JoinNumbers(args.jobIds) + " " +
                                 JoinNumbers(args.selectors),
                             catalog);
    if (status != 0)
        return status;
    std::list<GetArchFileListForJobRetCC_t> answer;
    status = ForEachArchiveFile(catalog, [&](uint64_t jobId, const std::string&, const GetArchFileListForJobRetCC_t* pFile,
                                             uint64_t) {
        // The answer to the job's call decides whether its files are visited, so the calls with a
        // file need no check of their own.
        if (!pFile)
            return std::find(args.jobIds.begin(), args.jobIds.end(), jobId) != args.jobIds.end();
        answer.push_back(*pFile);
        return true;
    });
    if (status == 0)
        ret = answer;
    return status;
}
