/*
 * Writes the answer the index gives a catalog job when asked which earlier snapshots to compare
 * with. Run first settles the job ids and the form of the paths, then makes the home check, and
 * only then reads the subclients and the storage array. Each path must be subclient content and
 * lie on a file system that has the named snapshots. The XML is gathered in memory and written
 * once at the end, so a path refused midway leaves any earlier answer as it was.
 */
#include "Platform/Config/CAdminPreviousSnapshotCommand.h"

#include <algorithm>
#include <cstdint>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CZuXString.h"
#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CAdminHomeCheck.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/Filer/CFilerFixture.h"
#include "Platform/Index/IdxBrowseClient.h"

namespace
{
// An option left out is no mistake: the id keeps the caller's value. Run starts the ids at 0 and
// so can tell that no incremental snapshot job was named.
bool JobId(const CAdminCommandLine& line, const char* name, int64_t& id, std::string& problem)
{
    if (!line.Has(name))
        return true;
    unsigned long long value = 0;
    if (!line.GetJob(name, value, problem))
        return false;
    id = int64_t(value);
    return true;
}

// The content paths of every defined subclient, each once, in the order the subclients list them.
std::vector<std::string> ContentPaths()
{
    // A subclient whose record cannot be found, or that has no content, is passed over. With "/a"
    // and "/b" in the first subclient and "/b" and "/c" in the second, the result is "/a", "/b",
    // "/c".
    std::vector<std::string> paths;
    for (const auto& [realmset, number] : CServerFixtures::ListSubclients())
    {
        CServerFixtures::RecordPtr record = CServerFixtures::FindSubclient(realmset, number);
        auto content = record ? record->get_child_optional("content") : boost::none;
        if (!content)
            continue;
        for (const auto& entry : *content)
            if (std::find(paths.begin(), paths.end(), entry.second.data()) == paths.end())
                paths.push_back(entry.second.data());
    }
    return paths;
}

// Only the value is escaped, so that a quote or "&" in a path cannot break the XML; the name is
// written as it stands and has to be a valid attribute name. The leading space parts it from what
// is already there.
void AppendAttribute(std::string& xml, const char* name, const std::string& value)
{
    xml += std::string(" ") + name + "=\"";
    CZuXString::AppendEscapedAttribute(xml, value);
    xml += "\"";
}
}  // namespace

int CAdminPreviousSnapshotCommand::Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err)
{
    CAdminCommandLine line;
    std::string problem;
    if (!line.Parse(arguments, 1, "previous-snapshot",
                    {{"--job"}, {"--snapshot-job"}, {"--incremental-snapshot-job"}, {"--path", true}}, problem))
        return line.Usage(err, problem);
    // Has to come before the paths are taken from the line, so that the checks below see them
    // without a "/" at the end.
    const std::string notAFolder = line.DropFolderSlash("--path");
    if (!notAFolder.empty())
        return CAdminCommandLine::Fail(err, notAFolder);
    const std::vector<std::string> paths = line.All("--path");
    if (!line.Require({"--job", "--snapshot-job", "--path"}, problem))
        return line.Usage(err, problem);
    int64_t job = 0, fullSnapJob = 0, incrSnapJob = 0;
    if (!JobId(line, "--job", job, problem) || !JobId(line, "--snapshot-job", fullSnapJob, problem) ||
        !JobId(line, "--incremental-snapshot-job", incrSnapJob, problem))
        return line.Usage(err, problem);
    // Without an incremental snapshot job, the full one serves as both.
    if (incrSnapJob == 0)
        incrSnapJob = fullSnapJob;
    // The catalog compares with snapshots taken before its own.
    if (fullSnapJob >= job || incrSnapJob >= job)
    {
        // The full job is named first when both are too late. An incremental id taken over from
        // the full one fails only together with it, so the message does not name an option that
        // was not given. For catalog job 10, snapshot job 10 is refused as well as 12; 9 is
        // accepted.
        const bool bFull = fullSnapJob >= job;
        return line.Usage(err, std::string(bFull ? "--snapshot-job " : "--incremental-snapshot-job ") +
                                   std::to_string(bFull ? fullSnapJob : incrSnapJob) +
                                   " must be a job that ran before catalog job " + std::to_string(job) +
                                   ": the catalog compares with earlier snapshots");
    }
    for (const std::string& path : paths)
    {
        std::string canonical, why;
        if (path.empty() || path[0] != '/')
            return line.Usage(err, "--path takes an absolute content path, not [" + path + "]");
        if (!CCanonicalPath::Make(path, CCanonicalPath::eContentForm, canonical, why))
            return line.Usage(err, "--path [" + path + "] is refused: " + why);
        // The path is refused, not rewritten, and the message shows the form to use. Later steps
        // compare it with the content paths as plain text, where another spelling of the same
        // folder would not match.
        if (canonical != path)
            return line.Usage(err, "--path [" + path + "] is not in canonical form: write it as [" + canonical + "]");
        // The count includes the path itself, so 1 is the normal case. A path given twice would
        // get two browse entries in the answer.
        if (std::count(paths.begin(), paths.end(), path) > 1)
            return line.Usage(err, "--path [" + path + "] is given more than once");
    }
    if (int r = home.Run())
        return r;
    // The index answers about the content paths a catalog job walks, those of its subclient.
    const std::vector<std::string> content = ContentPaths();
    for (const std::string& path : paths)
    {
        // The match is on the whole text: with "/data" as content, "/data/a" is not accepted,
        // although it lies below it.
        if (std::find(content.begin(), content.end(), path) != content.end())
            continue;
        if (content.empty())
            return line.Usage(err, "--path [" + path + "] is not a content path: no subclient has content "
                                   "(skerro-admin subclient add --content defines it)");
        // The known paths are listed in the message, so that the right one can be picked from it.
        std::string listed;
        for (const std::string& known : content)
            listed += (listed.empty() ? "" : ", ") + known;
        return line.Usage(err, "--path [" + path + "] is not a content path of a subclient (the content paths: " + listed + ")");
    }

    CFilerFixture filer;
    CZuError error = CFilerFixture::Load(filer);
    if (error.IsError())
        return CAdminCommandLine::Fail(err, CAdminCommandLine::Said(error) + " (skerro-admin filer add describes the array)", error);
    std::string xml = "<IdxBrowseScript>";
    for (const std::string& path : paths)
    {
        const CFilerFixture::SFileSystem* fs = filer.FileSystemOf(path);
        if (!fs)
            return CAdminCommandLine::Fail(err, "no file system of the storage array holds [" + path + "] (skerro-admin filer add)");
        // Each named snapshot must be one its job took of the file system.
        for (int64_t snapJob : {fullSnapJob, incrSnapJob})
        {
            // The folder is not used afterwards; the look-up is made for its error, which tells
            // that the job has no snapshot of this file system. When one job serves as both, the
            // two rounds look up the same snapshot.
            std::string folder;
            error = CFilerFixture::SnapshotFolder(*fs, CFilerFixture::SnapshotName(snapJob), folder);
            if (error.IsError())
                return CAdminCommandLine::Fail(err, "snapshot job " + std::to_string(snapJob) + " took no snapshot of [" + fs->strSource +
                                     "]: " + CAdminCommandLine::Said(error) + " (skerro-admin snapshot take)", error);
        }
        // One browse entry per path. The path is written twice, as what is asked for and as the
        // name of the item answered; the item also carries both snapshot names and the primary
        // path of the file system that holds it.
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
    // The job's folder may not be there yet, and the file is written into it. If it cannot be
    // made, the write is skipped and the check below reports that error.
    error = CAgentHome::EnsureFolder(CAgentHome::JobDirectory(job));
    if (!error.IsError())
        error = CAtomicFileWriter::WriteWholeFile(file, xml, 0640);
    if (error.IsError())
        return CAdminCommandLine::Fail(err, "cannot store the index's answer: " + CAdminCommandLine::Said(error), error);
    out << "the index names snapshot " << CFilerFixture::SnapshotName(fullSnapJob);
    // Compares the ids, not whether the option was given: naming the same job for both prints the
    // short form too.
    if (incrSnapJob == fullSnapJob)
        out << " (full and incremental)";
    else
        out << " (full) and " << CFilerFixture::SnapshotName(incrSnapJob) << " (incremental)";
    out << " to catalog job " << job << " (in " << file << ")\n";
    return CAdminCommandLine::kDone;
}
