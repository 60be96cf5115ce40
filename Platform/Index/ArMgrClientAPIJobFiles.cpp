// ArMgrClientAPI: the archive files of a job by type.
#include <algorithm>

#include "Platform/Index/ArMgrClientAPI.h"

// Builds the type list for the journal, then lets ForEachArchiveFile walk the catalog with a
// visitor that enters the asked job only.
int ArMgrClientAPI::getArchFileListForJob2(const GetArchFileListForJobArgsCC_t& args,
                                           std::vector<GetArchFileListForJobRetWithFlagsCC_t>& ret)
{
    // The types are joined with commas, so 6 and 1 become "6,1"; an empty list is journaled as
    // "*".
    std::string strTypes;
    for (int32_t nType : args.fileTypes)
        strTypes += (strTypes.empty() ? "" : ",") + std::to_string(nType);
    CServerFixtures::Record catalog;
    int status = LoadCatalog("getArchFileListForJob2",
                             std::to_string(args.realmsetId) + " " + std::to_string(args.jobId) + " " +
                                 (strTypes.empty() ? std::string("*") : strTypes),
                             catalog);
    if (status != 0)
        return status;
    std::vector<GetArchFileListForJobRetWithFlagsCC_t> answer;
    status = ForEachArchiveFile(catalog, [&](uint64_t jobId, const std::string&, const GetArchFileListForJobRetCC_t* pFile,
                                             uint64_t) {
        if (jobId != args.jobId)
            return false;
        // An empty type list selects every file of the job. The null test comes first because the
        // job's own call carries no file.
        if (pFile && (args.fileTypes.empty() || std::find(args.fileTypes.begin(), args.fileTypes.end(),
                                                          int32_t(pFile->fileType)) != args.fileTypes.end()))
        {
            GetArchFileListForJobRetWithFlagsCC_t file;
            // Only the base part is copied from the catalog; what the derived type adds keeps its
            // default values.
            static_cast<GetArchFileListForJobRetCC_t&>(file) = *pFile;
            answer.push_back(file);
        }
        return true;
    });
    // A failed walk may have filled part of the answer, so ret is assigned on success only.
    if (status == 0)
        ret = answer;
    return status;
}
