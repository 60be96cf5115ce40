#include "Platform/Config/CAdminArchiveManagerCommand.h"

#include <cstdint>
#include <ostream>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Index/ArMgrClientAPI.h"

namespace
{
typedef CServerFixtures::Record Record;

const int kDone = 0;
const int kFailed = 1;
const int kUsage = 2;

const char kSynopsis[] = "archive-manager job --job <id> [--data-mover <name>] [--app <r>:<n>] "
                         "[--archive-file <id>:<type>:<creation time>[:<last of cycle time>]]... "
                         "[--unmaterialized <snap job id>]... [--aged-in-cycle]";

// A positive job or archive-file id, as the catalog's readers take it (at most 2^63-1).
bool ReadId(const std::string& text, uint64_t& value)
{
    return CArguments::ParseWholeNumber(text, uint64_t(INT64_MAX), value) && value > 0;
}

// A name the catalog keeps as text: not empty, no control character.
bool IsPlainText(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

class CArchiveManagerJob
{
public:
    CArchiveManagerJob(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    int Run(const std::vector<std::string>& args)
    {
        if (args.size() < 2 || args[1] != "job")
            return Usage(std::string("archive-manager needs job: ") + kSynopsis);
        for (size_t i = 2; i < args.size(); ++i)
        {
            const std::string& name = args[i];
            if (name == "--aged-in-cycle")
            {
                m_job.put("agedInCycle", "true");
                continue;
            }
            if (name != "--job" && name != "--data-mover" && name != "--app" && name != "--archive-file" &&
                name != "--unmaterialized")
                return Usage("unknown word [" + name + "] of archive-manager job: " + kSynopsis);
            if (i + 1 >= args.size())
                return Usage("Option " + name + " needs a value");
            if (int r = Take(name, args[++i]))
                return r;
        }
        if (m_ullJob == 0)
            return Usage(std::string("archive-manager job needs --job: ") + kSynopsis);
        if (m_unmaterialized.count(m_ullJob))
            return Usage("--unmaterialized names the job " + std::to_string(m_ullJob) + " itself");
        return Store();
    }

private:
    int Usage(const std::string& problem)
    {
        m_err << "skerro-admin: " << problem << "\n";
        m_err << "Run \"skerro-admin archive-manager --help\" for its options.\n";
        return kUsage;
    }

    int Fail(const std::string& problem)
    {
        m_err << "skerro-admin: " << problem << "\n";
        return kFailed;
    }

    int Take(const std::string& name, const std::string& value)
    {
        uint64_t number = 0;
        if (name == "--job")
        {
            if (m_ullJob != 0)
                return Usage("--job is given twice");
            if (!ReadId(value, m_ullJob))
                return Usage("--job takes a positive whole number, not [" + value + "]");
            m_job.put("jobId", std::to_string(m_ullJob));
        }
        else if (name == "--data-mover")
        {
            if (!IsPlainText(value))
                return Usage("--data-mover takes a name without control characters, not [" + value + "]");
            m_job.put("dataMover", value);
        }
        else if (name == "--app")
        {
            uint32_t realmset = 0, app = 0;
            if (!ApplicationId::ParseIdText(value, realmset, app) || value.find_first_not_of("0123456789:") != std::string::npos)
                return Usage("--app needs <realmset>:<number>, for example 2:17");
            m_job.put("appNumber", std::to_string(app));
        }
        else if (name == "--unmaterialized")
        {
            if (!ReadId(value, number))
                return Usage("--unmaterialized takes a snap job id, a positive whole number, not [" + value + "]");
            if (!m_unmaterialized.insert(number).second)
                return Usage("--unmaterialized names the job " + value + " twice");
            Record entry;
            entry.put("jobId", std::to_string(number));
            entry.put("realmsetId", "2");
            entry.put("backupLevel", "2");
            m_snaps.push_back(std::make_pair("", entry));
        }
        else
            return TakeArchiveFile(value);
        return kDone;
    }

    // <id>:<type>:<creation time>[:<last of cycle time>]
    int TakeArchiveFile(const std::string& value)
    {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t colon; (colon = value.find(':', start)) != std::string::npos; start = colon + 1)
            fields.push_back(value.substr(start, colon - start));
        fields.push_back(value.substr(start));
        uint64_t id = 0, type = 0, creation = 0, lastOfCycle = 0;
        if ((fields.size() != 3 && fields.size() != 4) || !ReadId(fields[0], id) ||
            !CArguments::ParseWholeNumber(fields[1], UINT32_MAX, type) ||
            !CArguments::ParseWholeNumber(fields[2], uint64_t(INT64_MAX), creation) ||
            (fields.size() == 4 && !CArguments::ParseWholeNumber(fields[3], uint64_t(INT64_MAX), lastOfCycle)))
            return Usage("--archive-file takes <id>:<type>:<creation time>[:<last of cycle time>] in whole numbers "
                         "(the id positive), not [" + value + "]");
        if (!m_files.insert(id).second)
            return Usage("--archive-file names the archive file " + fields[0] + " twice");
        Record entry;
        entry.put("id", std::to_string(id));
        entry.put("type", std::to_string(type));
        entry.put("creationTime", std::to_string(creation));
        if (fields.size() == 4)
            entry.put("lastOfCycleTime", std::to_string(lastOfCycle));
        m_archiveFiles.push_back(std::make_pair("", entry));
        return kDone;
    }

    int Store()
    {
        const std::string path = ArMgrClientAPI::CatalogFile();
        Record catalog;
        CZuError e = CServerFixtures::Load(path, catalog);
        if (e.IsError() && !FXErrorUtil::IsWin32(e, 2))
            return Fail("the archive manager's catalog is left as it is: " + e.AsString(eErrorOutputText));
        // The other jobs are kept in their order; an archive file belongs to one job only.
        Record jobs;
        if (auto earlier = catalog.get_child_optional("jobs"))
            for (const auto& job : *earlier)
            {
                if (job.second.get<std::string>("jobId", "") == std::to_string(m_ullJob))
                    continue;
                if (auto files = job.second.get_child_optional("archiveFiles"))
                    for (const auto& file : *files)
                        if (m_files.count(strtoull(file.second.get<std::string>("id", "0").c_str(), nullptr, 10)))
                            return Fail("the archive file " + file.second.get<std::string>("id", "") + " belongs to job " +
                                        job.second.get<std::string>("jobId", "") + " in [" + path + "]");
                jobs.push_back(job);
            }
        m_job.put_child("archiveFiles", m_archiveFiles);
        if (!m_snaps.empty())
            m_job.put_child("unmaterializedSnaps", m_snaps);
        jobs.push_back(std::make_pair("", m_job));
        catalog.put_child("jobs", jobs);
        e = CServerFixtures::Save(path, catalog);
        if (e.IsError())
            return Fail("cannot store the archive manager's catalog: " + e.AsString(eErrorOutputText));
        m_out << "archive manager: job " << m_ullJob << " with " << m_files.size() << " archive files and "
              << m_unmaterialized.size() << " un-materialized snap jobs in " << path << "\n";
        return kDone;
    }

    std::ostream& m_out;
    std::ostream& m_err;
    uint64_t m_ullJob = 0;
    Record m_job;
    Record m_archiveFiles;
    Record m_snaps;
    std::set<uint64_t> m_files;
    std::set<uint64_t> m_unmaterialized;
};
}  // namespace

int CAdminArchiveManagerCommand::Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    return CArchiveManagerJob(out, err).Run(arguments);
}
