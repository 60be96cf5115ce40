#include "Platform/Config/CAdminPreviousSnapshotCommand.h"

#include <algorithm>
#include <map>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CZuXString.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/Filer/CFilerFixture.h"
#include "Platform/Index/IdxBrowseClient.h"

namespace
{
const int kDone = 0;
const int kFailed = 1;
const int kUsage = 2;

const char* const kUsageText =
    "previous-snapshot --job <catalog job> --snapshot-job <job> [--incremental-snapshot-job <job>] --path <content path>...";

int Usage(std::ostream& err, const std::string& problem)
{
    err << "skerro-admin: " << problem << "\n";
    err << "Run \"skerro-admin previous-snapshot --help\" for its options.\n";
    return kUsage;
}

int Fail(std::ostream& err, const std::string& problem)
{
    err << "skerro-admin: " << problem << "\n";
    return kFailed;
}

// "--name value" pairs; --path may repeat, every other option is given once.
bool Parse(const std::vector<std::string>& args, std::map<std::string, std::string>& options, std::vector<std::string>& paths,
           std::string& problem)
{
    static const char* const known[] = {"--job", "--snapshot-job", "--incremental-snapshot-job", "--path"};
    for (size_t i = 1; i < args.size(); i += 2)
    {
        const std::string& name = args[i];
        if (std::find(std::begin(known), std::end(known), name) == std::end(known))
        {
            problem = name.compare(0, 2, "--") == 0 ? "unknown option " + name + " of previous-snapshot"
                                                    : "unexpected argument [" + name + "]: options are \"--name value\"";
            return false;
        }
        if (i + 1 >= args.size())
        {
            problem = "option " + name + " needs a value";
            return false;
        }
        if (name == "--path")
            paths.push_back(args[i + 1]);
        else if (!options.emplace(name, args[i + 1]).second)
        {
            problem = "option " + name + " is given more than once: give it once";
            return false;
        }
    }
    return true;
}

bool JobId(const std::map<std::string, std::string>& options, const char* name, int64_t& id, std::string& problem)
{
    const auto it = options.find(name);
    if (it == options.end())
        return true;
    uint64_t value = 0;
    if (!CArguments::ParseWholeNumber(it->second, INT64_MAX, value) || value == 0)
    {
        problem = std::string(name) + " takes a job id from 1 to 9223372036854775807, not [" + it->second + "]";
        return false;
    }
    id = int64_t(value);
    return true;
}

void AppendAttribute(std::string& xml, const char* name, const std::string& value)
{
    xml += std::string(" ") + name + "=\"";
    CZuXString::AppendEscapedAttribute(xml, value);
    xml += "\"";
}
}  // namespace

int CAdminPreviousSnapshotCommand::Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    std::map<std::string, std::string> options;
    std::vector<std::string> paths;
    std::string problem;
    if (!Parse(arguments, options, paths, problem))
        return Usage(err, problem);
    if (!options.count("--job") || !options.count("--snapshot-job") || paths.empty())
        return Usage(err, std::string("give ") + kUsageText);
    int64_t job = 0, fullSnapJob = 0, incrSnapJob = 0;
    if (!JobId(options, "--job", job, problem) || !JobId(options, "--snapshot-job", fullSnapJob, problem) ||
        !JobId(options, "--incremental-snapshot-job", incrSnapJob, problem))
        return Usage(err, problem);
    if (incrSnapJob == 0)
        incrSnapJob = fullSnapJob;
    // The catalog compares with snapshots taken before its own.
    if (fullSnapJob >= job || incrSnapJob >= job)
        return Usage(err, "a previous snapshot is one a job before catalog job " + std::to_string(job) + " took");
    for (const std::string& path : paths)
    {
        std::string canonical, why;
        if (path.empty() || path[0] != '/')
            return Usage(err, "--path takes an absolute content path, not [" + path + "]");
        if (!CCanonicalPath::Make(path, CCanonicalPath::eContentForm, canonical, why))
            return Usage(err, "--path [" + path + "] is refused: " + why);
        if (canonical != path)
            return Usage(err, "--path [" + path + "] is not in canonical form: write it as [" + canonical + "]");
        if (std::count(paths.begin(), paths.end(), path) > 1)
            return Usage(err, "--path [" + path + "] is given more than once");
    }

    CFilerFixture filer;
    CZuError error = CFilerFixture::Load(filer);
    if (error.IsError())
        return Fail(err, error.AsString(eErrorOutputText) + " (skerro-admin filer add describes the array)");
    std::string xml = "<IdxBrowseScript>";
    for (const std::string& path : paths)
    {
        const CFilerFixture::SFileSystem* fs = filer.FileSystemOf(path);
        if (!fs)
            return Fail(err, "no file system of the storage array holds [" + path + "] (skerro-admin filer add)");
        // Each named snapshot must be one its job took of the file system.
        for (int64_t snapJob : {fullSnapJob, incrSnapJob})
        {
            std::string folder;
            error = CFilerFixture::SnapshotFolder(*fs, CFilerFixture::SnapshotName(snapJob), folder);
            if (error.IsError())
                return Fail(err, "snapshot job " + std::to_string(snapJob) + " took no snapshot of [" + fs->strSource +
                                     "]: " + error.AsString(eErrorOutputText) + " (skerro-admin snapshot take)");
        }
        xml += "<browse";
        AppendAttribute(xml, "path", path);
        xml += "><databrowse_BrowseResponseList><responses respType=\"1\"><result><items";
        AppendAttribute(xml, "name", path);
        xml += "><advancedData><idxMetaData><nasMetaData";
        AppendAttribute(xml, "prevFullSnap", CFilerFixture::SnapshotName(fullSnapJob));
        AppendAttribute(xml, "prevIncrSnap", CFilerFixture::SnapshotName(incrSnapJob));
        AppendAttribute(xml, "volumePath", fs->primary.strPath);
        xml += "/></idxMetaData></advancedData></items></result></responses></databrowse_BrowseResponseList></browse>";
    }
    xml += "</IdxBrowseScript>\n";

    const std::string file = IdxBrowseClient::ScriptFile(job);
    error = CAgentHome::EnsureFolder(CAgentHome::JobDirectory(job));
    if (!error.IsError())
        error = CAtomicFileWriter::WriteWholeFile(file, xml, 0640);
    if (error.IsError())
        return Fail(err, "cannot store the index's answer: " + error.AsString(eErrorOutputText));
    out << "the index names snapshot " << CFilerFixture::SnapshotName(fullSnapJob) << " (full) and "
        << CFilerFixture::SnapshotName(incrSnapJob) << " (incremental) to catalog job " << job << " (in " << file << ")\n";
    return kDone;
}
