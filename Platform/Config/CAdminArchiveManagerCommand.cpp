/*
 * Checks the words of one archive-manager job command, gathers them into a job record and merges
 * that record into the catalog file. The command line is judged first, then the agent home, then
 * the subclient; only after that does Store load, rebuild and save the catalog, so an earlier
 * refusal leaves it untouched. Each --archive-file and --unmaterialized value goes both into a
 * list for the record and into a set of ids that finds repeats. A step answers kDone, which is
 * zero, or an exit code that Run hands straight back.
 */
#include "Platform/Config/CAdminArchiveManagerCommand.h"

#include <cstdint>
#include <ostream>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Index/ArMgrClientAPI.h"

namespace
{
typedef CServerFixtures::Record Record;

// A job or archive-file id of the catalog, read as the catalog's readers read it.
bool StoredId(const Record& record, const char* key, uint64_t& id)
{
    // A missing key is read as empty text. The limit is that of a signed 64-bit id, the same one
    // the command line sets for the ids it stores.
    return CArguments::ParseWholeNumber(record.get<std::string>(key, ""), uint64_t(INT64_MAX), id);
}

// One object serves one Run: the record, the lists and the id sets fill up as values are taken and
// are not cleared again. The home check and both streams are held by reference and must outlive
// it.
class CArchiveManagerJob
{
public:
    CArchiveManagerJob(CAdminHomeCheck& home, std::ostream& out, std::ostream& err) : m_home(home), m_out(out), m_err(err) {}

    int Run(const std::vector<std::string>& args)
    {
        std::string problem;
        // Only --archive-file and --unmaterialized may be repeated, and --aged-in-cycle takes no
        // value.
        if (!m_line.Parse(args, "archive-manager",
                          {{"job", {{"--job"}, {"--data-mover"}, {"--app"}, {"--archive-file", true}, {"--unmaterialized", true},
                                    {"--aged-in-cycle", false, true}}}},
                          problem))
            return Usage(problem);
        if (!m_line.Has("--job"))
            return Usage("archive-manager job needs --job");
        // A positive job or archive-file id, as the catalog's readers take it (at most 2^63-1).
        if (!m_line.GetJob("--job", m_ullJob, problem))
            return Usage(problem);
        m_job.put("jobId", std::to_string(m_ullJob));
        if (m_line.Has("--data-mover"))
        {
            // An empty answer means the name is fine. An empty name is refused too, so the option
            // is either left out or given with real text.
            problem = CAdminCommandLine::NotPlainText("--data-mover", "a name", m_line.Get("--data-mover"));
            if (!problem.empty())
                return Usage(problem);
            m_job.put("dataMover", m_line.Get("--data-mover"));
        }
        // Kept outside the block because the subclient is looked up with both numbers after the
        // home check. Only the second goes into the record: 2:17 stores the appNumber 17.
        uint32_t realmset = 0, app = 0;
        if (m_line.Has("--app"))
        {
            if (!CAdminCommandLine::ParseApp("--app", m_line.Get("--app"), realmset, app, problem))
                return Usage(problem);
            m_job.put("appNumber", std::to_string(app));
        }
        if (m_line.Has("--aged-in-cycle"))
            m_job.put("agedInCycle", "true");
        // The job id is already known here wherever --job stood on the line, which
        // TakeUnmaterialized needs to refuse the job itself.
        for (const std::string& value : m_line.All("--archive-file"))
            if (int r = TakeArchiveFile(value))
                return r;
        for (const std::string& value : m_line.All("--unmaterialized"))
            if (int r = TakeUnmaterialized(value))
                return r;
        // Comes after the last usage check, so that a malformed line gets its usage message even
        // when the home is missing or unreadable.
        if (int r = m_home.Run())
            return r;
        // The subclient the job is of is defined, as every --app names one.
        unsigned long long subclientId = 0;
        // The lookup is made for its refusal alone; the id it yields is not stored.
        if (m_line.Has("--app"))
            if (int r = CAdminCommandLine::SubclientId(m_err, m_line.Get("--app"), realmset, app, subclientId))
                return r;
        return Store();
    }

private:
    int Usage(const std::string& problem) { return m_line.Usage(m_err, problem); }
    int Fail(const std::string& problem, const CZuError& cause = CZuError()) { return CAdminCommandLine::Fail(m_err, problem, cause); }

    // Takes one snap job id. A malformed id, the job's own id and a repeated id are usage errors,
    // found before anything is added to the list.
    int TakeUnmaterialized(const std::string& value)
    {
        unsigned long long number = 0;
        if (!CAdminCommandLine::ParsePositive(value, INT64_MAX, number))
            return Usage(CAdminCommandLine::NotAJobId("--unmaterialized", value));
        if (number == m_ullJob)
            return Usage("--unmaterialized names the job " + value + " itself");
        if (!m_unmaterialized.insert(number).second)
            return Usage("--unmaterialized names the job " + value + " twice");
        Record entry;
        // The command line gives the id alone; the realmset and the backup level are the same for
        // each entry.
        entry.put("jobId", std::to_string(number));
        entry.put("realmsetId", "2");
        entry.put("backupLevel", "2");
        // An empty key makes the entry an element of a list instead of a named field.
        m_snaps.push_back(std::make_pair("", entry));
        return CAdminCommandLine::kDone;
    }

    // <id>:<type>:<creation time>[:<last of cycle time>]
    int TakeArchiveFile(const std::string& value)
    {
        // Split at each colon, with empty fields kept: "7:4:100:200" gives four fields, while
        // "7:4:" gives three with an empty last one, which ParseWhole then refuses.
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t colon; (colon = value.find(':', start)) != std::string::npos; start = colon + 1)
            fields.push_back(value.substr(start, colon - start));
        fields.push_back(value.substr(start));
        unsigned long long id = 0, type = 0, creation = 0, lastOfCycle = 0;
        // The count is tested first, so that the fields read after it exist; the fourth is read
        // only when there are four. Both times may be 0, the id may not.
        if ((fields.size() != 3 && fields.size() != 4) || !CAdminCommandLine::ParsePositive(fields[0], INT64_MAX, id) ||
            !CAdminCommandLine::ParseWhole(fields[1], UINT32_MAX, type) ||
            !CAdminCommandLine::ParseWhole(fields[2], INT64_MAX, creation) ||
            (fields.size() == 4 && !CAdminCommandLine::ParseWhole(fields[3], INT64_MAX, lastOfCycle)))
            return Usage(CAdminCommandLine::NotANumber(
                "--archive-file takes <id>:<type>:<creation time>[:<last of cycle time>] in whole numbers (the id positive)",
                value));
        // A job reads an archive file of its own types only: one of any other type is passed by.
        if (type != kDataArchiveFile && type != kMetadataArchiveFile)
            return Usage("--archive-file [" + value + "] has the type " + fields[1] + ", which no job reads: the type is " +
                         std::to_string(kDataArchiveFile) + " (data) or " + std::to_string(kMetadataArchiveFile) +
                         " (metadata)");
        // The same set serves Store later, to find an id that another job of the catalog holds.
        if (!m_files.insert(id).second)
            return Usage("--archive-file names the archive file " + fields[0] + " twice");
        Record entry;
        entry.put("id", std::to_string(id));
        entry.put("type", std::to_string(type));
        entry.put("creationTime", std::to_string(creation));
        // Written only when given, so that a time left out stays different from a time of 0.
        if (fields.size() == 4)
            entry.put("lastOfCycleTime", std::to_string(lastOfCycle));
        m_archiveFiles.push_back(std::make_pair("", entry));
        return CAdminCommandLine::kDone;
    }

    // Rebuilds the job list in memory and saves it in one go at the end. Each refusal returns
    // before the save, so the stored catalog stays as it was.
    int Store()
    {
        const std::string path = ArMgrClientAPI::CatalogFile();
        Record catalog;
        // A missing file is the one load error let through: the catalog then starts empty. Going
        // on after another error would replace a file whose content was not read.
        CZuError e = CServerFixtures::Load(path, catalog);
        if (e.IsError() && !FXErrorUtil::IsWin32(e, FXWin32::kFileNotFound))
            return Fail("the archive manager's catalog is left as it is: " + CAdminCommandLine::Said(e), e);
        // The other jobs are kept in their order; an archive file belongs to one job only.
        Record jobs;
        if (auto earlier = catalog.get_child_optional("jobs"))
            for (const auto& job : *earlier)
            {
                uint64_t jobId = 0, fileId = 0;
                // Without a readable id it cannot be told whether this is the job to replace, so
                // nothing is stored at all.
                if (!StoredId(job.second, "jobId", jobId))
                    return Fail("the archive manager's catalog [" + path + "] holds a job with a malformed \"jobId\" [" +
                                job.second.get<std::string>("jobId", "") + "]; it is left as it is");
                // The earlier record of this job is dropped before its archive files are compared.
                // Job 12 can thus be stored again with its own file 5, whereas file 5 in job 13 is
                // a conflict.
                if (jobId == m_ullJob)
                    continue;
                if (auto files = job.second.get_child_optional("archiveFiles"))
                    for (const auto& file : *files)
                    {
                        if (!StoredId(file.second, "id", fileId))
                            return Fail("the archive manager's catalog [" + path + "] holds an archive file of job " +
                                        std::to_string(jobId) + " with a malformed \"id\" [" +
                                        file.second.get<std::string>("id", "") + "]; it is left as it is");
                        if (m_files.count(fileId))
                            return Fail("the archive file " + std::to_string(fileId) + " belongs to job " +
                                        std::to_string(jobId) + " in [" + path + "]");
                    }
                jobs.push_back(job);
            }
        m_job.put_child("archiveFiles", m_archiveFiles);
        if (!m_snaps.empty())
            m_job.put_child("unmaterializedSnaps", m_snaps);
        // The new record goes last, so a job that is replaced moves to the end of the list.
        jobs.push_back(std::make_pair("", m_job));
        // Only "jobs" is exchanged; the other tables loaded with the catalog are saved again with
        // it.
        catalog.put_child("jobs", jobs);
        e = CServerFixtures::Save(path, catalog);
        if (e.IsError())
            return Fail("cannot store the archive manager's catalog: " + CAdminCommandLine::Said(e), e);
        m_out << "archive manager: job " << m_ullJob << " with " << m_files.size()
              << (m_files.size() == 1 ? " archive file and " : " archive files and ") << m_unmaterialized.size()
              << (m_unmaterialized.size() == 1 ? " un-materialized snap job in " : " un-materialized snap jobs in ") << path
              << "\n";
        return CAdminCommandLine::kDone;
    }

    CAdminHomeCheck& m_home;
    std::ostream& m_out;
    std::ostream& m_err;
    CAdminCommandLine m_line;
    // 0 stands for no job yet, as GetJob accepts no id below 1.
    unsigned long long m_ullJob = 0;
    Record m_job;
    Record m_archiveFiles;
    Record m_snaps;
    // The ids of the entries in m_archiveFiles, kept as a set for the repeat and conflict tests
    // and for the count in the final message.
    std::set<unsigned long long> m_files;
    std::set<unsigned long long> m_unmaterialized;
};
}  // namespace

int CAdminArchiveManagerCommand::Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    return CArchiveManagerJob(home, out, err).Run(arguments);
}
