#include "Platform/Config/CAdminTaskCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "Base/CAgentHome.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/JobManager/CFailureCauseLines.h"
#include "Platform/JobManager/JobOption.h"
#include "Scan/CDirectiveFile.h"

namespace
{
// An absolute path without a line break or NUL: the job reads its paths one a line.
bool CheckPath(const std::string& option, const std::string& path, std::string& problem)
{
    if (path.empty() || path[0] != '/')
        problem = CAdminCommandLine::NotAnAbsolutePath(option, path);
    else if (path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        problem = option + " [" + path + "] holds a line break";
    else
        return true;
    return false;
}

int Set(const CAdminCommandLine& line, unsigned long long job, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    const std::vector<std::string> paths = line.All("--path");
    const std::string query = line.Get("--index-query");
    if (line.Has("--index-query") && (line.Has("--directive") || !paths.empty()))
        return line.Usage(err, "task set takes --index-query, or --directive and --path, not both: a job with "
                               "paths never asks the index");
    if (line.Has("--index-query") && query.empty())
        return line.Usage(err, "--index-query needs the text of an index query");
    if (query.find_first_of(std::string("\n\r\0", 3)) != std::string::npos)
        return line.Usage(err, "--index-query [" + query + "] holds a line break");
    if (!line.Has("--directive") && paths.empty() && !line.Has("--index-query"))
        return line.Usage(err, "task set needs --directive <file> or --path <path> (or --index-query <text>)");
    std::string problem;
    if (line.Has("--directive") && !CheckPath("--directive", line.Get("--directive"), problem))
        return line.Usage(err, problem);
    problem = line.FileWithSlash("--directive");
    if (problem.empty())
        problem = line.FileWithSlash("--path");
    if (!problem.empty())
        return line.Usage(err, problem);
    for (const std::string& path : paths)
        if (!CheckPath("--path", path, problem))
            return line.Usage(err, problem);
    if (int r = home.Run())
        return r;
    if (line.Has("--directive"))
    {
        // Checked as the job checks it: a file the job would refuse (unreadable, another user's,
        // writable by its group or by others) is refused now, not when the job runs.
        std::string text;
        CZuError error = CDirectiveFile::Read(line.Get("--directive"), text);
        if (error.IsError())
        {
            // The refusal names the option the file was given with; the causes follow. A refusal
            // said in one line keeps it.
            std::vector<std::string> lines = CFailureCauseLines::Lines(error);
            if (lines.size() > 1)
                lines.front() = "--directive [" + line.Get("--directive") + "] is refused";
            std::string said = CAdminCommandLine::Said(lines);
            said.insert(std::min(said.find('\n'), said.size()), "; nothing was stored");
            return CAdminCommandLine::Fail(err, said, error);
        }
        // Each line is refused here that a job would refuse or read otherwise than written.
        size_t number = 0;
        for (size_t start = 0; start < text.size();)
        {
            const size_t end = std::min(text.find('\n', start), text.size());
            const std::string entry = text.substr(start, end - start);
            start = end + 1;
            ++number;
            std::string why, said = entry;
            for (size_t at = said.find('\r'); at != std::string::npos; at = said.find('\r', at + 2))
                said.replace(at, 1, "\\r");
            if (!CDirectiveFile::CheckLine(entry, why))
                return line.Usage(err, "line " + std::to_string(number) + " of --directive [" + line.Get("--directive") +
                                           "], [" + said + "], is not a path a job can back up: " + why +
                                           "; nothing was stored");
        }
    }

    TMMsg::JobOption document;
    if (!paths.empty())
    {
        CNMessageBasePtr backup = document.getObjectAccessor(TMMsg::JobOption::kBackupOptions);
        CNMessageBasePtr contents = backup ? backup->getObjectAccessor(TMMsg::JobOption::kAdHocBkpContents) : nullptr;
        if (!contents)
            return CAdminCommandLine::Fail(err, "cannot make the option document of job " + std::to_string(job));
        for (const std::string& path : paths)
            if (contents->addliststring(TMMsg::JobOption::kPath, path) != 0)
                return CAdminCommandLine::Fail(err, "cannot add [" + path + "] to the option document");
    }
    if (!query.empty())
    {
        CNMessageBasePtr common = document.getObjectAccessor(TMMsg::JobOption::kCommonOptions);
        CNMessageBasePtr criteria = common ? common->getObjectAccessor(TMMsg::JobOption::kMatchCriteria) : nullptr;
        if (!criteria || criteria->setstring(TMMsg::JobOption::kSolrQuery, query) != 0)
            return CAdminCommandLine::Fail(err, "cannot put the index query into the option document of job " +
                                                    std::to_string(job));
    }
    std::string xml;
    if (document.serialize(xml) != 0)
        return CAdminCommandLine::Fail(err, "cannot make the option document of job " + std::to_string(job) + ": " +
                                                document.GetLastErrorText());
    CServerFixtures::Record record;
    if (line.Has("--directive"))
        record.put_child(boost::property_tree::ptree::path_type("options/0", '/'),
                         CServerFixtures::Record(line.Get("--directive")));
    record.put("xmlOptions", xml);
    const std::string file = CAdminTaskCommand::FileOf(job);
    CZuError error = CServerFixtures::Save(file, record);
    if (error.IsError())
        return CAdminCommandLine::Fail(err, "cannot store the task options of job " + std::to_string(job) + ": " +
                                                CAdminCommandLine::Said(error), error);
    out << "task options of job " << job << " in " << file << "\n";
    for (const std::string& path : paths)
        CAdminMissingPath::Warn(err, "--path", path,
                                "the task keeps it; until it is there the ad-hoc job reports it as a failure, and fails when none of its paths is there");
    return CAdminCommandLine::kDone;
}
}  // namespace

std::string CAdminTaskCommand::FileOf(unsigned long long jobId)
{
    return CAgentHome::ServerDirectory() + "/tasks/" + std::to_string(jobId) + ".json";
}

int CAdminTaskCommand::Run(const std::vector<std::string>& args, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    CAdminCommandLine line;
    std::string problem;
    if (!line.Parse(args, "task", {{"set", {{"--job"}, {"--directive"}, {"--path", true}, {"--index-query"}}}, {"remove", {{"--job"}}}}, problem))
        return line.Usage(err, problem);
    (void)line.DropFolderSlash("--path");
    unsigned long long job = 0;
    if (!line.GetJob("--job", job, problem))
        return line.Usage(err, problem);
    if (line.Sub() == "set")
        return Set(line, job, home, out, err);
    if (int r = home.Run())
        return r;
    return CAdminCommandLine::RemoveExisting(out, err, FileOf(job), "task options of job " + std::to_string(job), "no task of job " + std::to_string(job) +
                                                                   " (skerro-admin task set --job " + std::to_string(job) +
                                                                   " defines one)");
}
