#include "Host/CHostCommandLineCheck.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <sys/stat.h>

#include "Base/CAgentHome.h"
#include "Base/CTimeStamp.h"
#include "Base/CTrustedPath.h"
#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/JobManager/CBackupPhaseStandIn.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Scan/CJobCommandLineOptions.h"

namespace
{
// The options every job needs, with what they take: without them no job manager can be told.
std::string RequiredProblem(CCommandLineArguments& args)
{
    static const struct
    {
        const char* name;
        const char* what;
    } kRequired[] = {{"vm", "the agent instance"}, {"j", "the job id"},      {"jt", "the job token"},
                     {"cn", "the client name"},     {"a", "the application id <realmset>:<number>"}};
    for (const auto& option : kRequired)
    {
        std::string value;
        if (args.GetOption(option.name).IsError())
            return std::string("-") + option.name + " is missing: it takes " + option.what;
        if (args.GetOption(option.name, value).IsError() || value.empty())
            return std::string("-") + option.name + " needs a value: " + option.what;
    }
    return std::string();
}

std::string LevelProblem(CCommandLineArguments& args)
{
    const char* name = !args.GetOption("f").IsError() ? "f" : !args.GetOption("t").IsError() ? "t" : nullptr;
    if (!name)
        return std::string("-f is missing: it takes ") + CHostCommandLineCheck::kLevelsText;
    std::string value;
    if (args.GetOption(name, value).IsError())
        return std::string("-") + name + " needs a value: " + CHostCommandLineCheck::kLevelsText;
    if (!CHostCommandLineCheck::IsBackupLevel(value))
        return std::string("option -") + name + " takes " + CHostCommandLineCheck::kLevelsText +
               (CJobCommandLineOptions::HasLeadingZero(value) ? std::string(", ") + CJobCommandLineOptions::kNoLeadingZero : std::string()) + ", not [" + value + "]";
    return std::string();
}

// The switches that each choose a job kind of their own (--help shows them as alternatives): two
// of them on one command line would leave the job's kind to the order they are looked at in.
const char* const kKindSwitches[] = {"snap", "snaptape", "stub", "fla", "vmCI", "vmCatalog", "BlkOfflineCat"};

bool IsSolrPackage(CCommandLineArguments& args)
{
    std::string package;
    return !args.GetOption("pkg", package).IsError() && FXString::MatchesNoCase(package, "Solr");
}

std::string ClashProblem(CCommandLineArguments& args)
{
    const char* chosen = nullptr;
    for (const char* name : kKindSwitches)
    {
        if (args.GetOption(name).IsError())
            continue;
        if (chosen)
            return std::string("-") + chosen + " and -" + name + " choose different job kinds: give one of them";
        chosen = name;
    }
    // An ad-hoc job is a file-system scan of the paths its task names: another job kind would
    // read its content as a subclient's.
    if (!args.GetOption("adhoc").IsError() && (chosen || IsSolrPackage(args)))
        return std::string("-adhoc is an option of the file-system scan, and ") + (chosen ? std::string("-") + chosen : "-pkg Solr") +
               " chooses another job kind: give one of them";
    return std::string();
}

// What a job kind cannot run without: the switch that chooses it (with the switch that goes with
// it, or without the one that makes the need go), the option it needs, that option's value and
// what the value is.
struct SCompanion
{
    const char* kind;
    const char* with;     // null: any
    const char* without;  // null: none
    const char* needed;
    const char* argument;
    const char* meaning;
};
const SCompanion kCompanions[] = {
    {"snap", nullptr, nullptr, "dm", "<data mover>", "the data mover that serves the snapshot job"},
    {"snap", nullptr, "dc", "-snapRefTime", "<seconds>", "the snapshot's time"},
    {"snap", "dc", nullptr, "sjid", "<job id>", "the snapshot job it catalogs"},
    {"snap", "dc", nullptr, "pcj", "<job id>", "the snapshot job cataloged before it, 0 for none"},
    {"snaptape", nullptr, nullptr, "dm", "<data mover>", "the data mover that serves the snapshot job"},
    {"snaptape", nullptr, nullptr, "sjid", "<job id>", "the snapshot job it copies"},
    {"vmCI", nullptr, nullptr, "vmMountXML", "<path>", "the VM mount document"},
    {"vmCatalog", nullptr, nullptr, "vmMountXML", "<path>", "the VM mount document"},
    {"BlkOfflineCat", nullptr, nullptr, "srcJob", "<job id>", "the job whose images it catalogs"},
    {"BlkOfflineCat", nullptr, nullptr, "d", "<data mover>", "the data mover that serves that job"},
};

std::string CompanionProblem(CCommandLineArguments& args)
{
    for (const SCompanion& companion : kCompanions)
    {
        if (args.GetOption(companion.kind).IsError() || (companion.with && args.GetOption(companion.with).IsError()) ||
            (companion.without && !args.GetOption(companion.without).IsError()))
            continue;
        const std::string kind = std::string("-") + companion.kind + (companion.with ? std::string(" -") + companion.with : "");
        std::string value;
        if (args.GetOption(companion.needed).IsError())
            return kind + " needs -" + companion.needed + " " + companion.argument + ": " + companion.meaning;
        if (args.GetOption(companion.needed, value).IsError() || value.empty())
            return std::string("-") + companion.needed + " needs a value: " + companion.meaning;
    }
    return std::string();
}

// A package type is one a job kind reads: Hadoop, or Solr in any case.
std::string PackageProblem(CCommandLineArguments& args)
{
    std::string package;
    if (args.GetOption("pkg", package).IsError() || package == "Hadoop" || IsSolrPackage(args))
        return std::string();
    return "option -pkg takes a package type, Hadoop or Solr, not [" + package + "]";
}

// A reference time is when an earlier backup began: one later than now is a mistake of the
// command line (the job's own start time, a little later, is checked again by the scan).
std::string ReferenceTimeProblem(CCommandLineArguments& args)
{
    const int64_t llNow = CTimeStamp::Now().AsUnixTime();
    for (const char* name : {"r", "ref"})
    {
        std::string text;
        uint64_t ullValue = 0;
        if (args.GetOption(name, text).IsError() || !CJobCommandLineOptions::ReadNumber(name, text, ullValue) ||
            int64_t(ullValue) <= llNow)
            continue;
        // A number of seconds past what a time stamp holds has no date to show.
        const CTimeStamp given = ullValue > uint64_t(INT64_MAX) ? CTimeStamp::Filled() : CTimeStamp::FromUnixTime(int64_t(ullValue));
        return std::string("option -") + name + " takes a reference time no later than now [" + std::to_string(llNow) + ", " +
               CTimeStamp::FromUnixTime(llNow).AsLocalDateTimeString() + "], not [" + text + ", " +
               (given.IsFilled() ? std::string("later than any date") : given.AsLocalDateTimeString()) + "]";
    }
    return std::string();
}

// "the folder [<path>]" a refusal of a folder on the way names ("folder [<path>] is writable by
// its group"), or "a folder" when it names none.
std::string FolderNamed(const std::string& reason)
{
    const size_t open = reason.find("folder [");
    const size_t close = open == std::string::npos ? std::string::npos : reason.find(']', open);
    return close == std::string::npos ? std::string("a folder") : "the " + reason.substr(open, close + 1 - open);
}

// The values of a client file a job needs: its name, a text, and its id, a decimal number above 0
// (kInvalidData naming the first missing or malformed one).
CZuError RequiredClientValues(const CServerFixtures::Record& record)
{
    const auto name = record.get_child_optional("name");
    if (!name || !name->empty() || name->data().empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "the value \"name\" (the client's name, a text) is missing or empty");
    const auto id = record.get_child_optional("id");
    uint64_t ullId = 0;
    if (!id || !id->empty() || !CArguments::ParsePlainDecimal(id->data(), UINT64_MAX, ullId) || ullId == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "the value \"id\" (the client's id, a decimal number above 0) is %s",
                                       !id ? "missing" : !id->empty() || id->data().empty() ? "missing or empty" : ("[" + id->data() + "]").c_str());
    return CZuError::Success();
}

CZuError ClientProblem(CCommandLineArguments& args, std::string& problem)
{
    problem.clear();
    std::string client;
    if (args.GetOption("cn", client).IsError())
        return CZuError::Success();  // a missing -cn is refused before
    if (!CServerFixtures::IsValidName(client))
    {
        problem = "-cn names no defined client: [" + client + "] (skerro-admin list shows the clients)";
        return CZuError::Success();
    }
    // A client file that is missing names no client; one that cannot be read or is malformed is
    // not the command line's mistake.
    const std::string file = CServerFixtures::ClientFile(client);
    CServerFixtures::Record record;
    CZuError error = CServerFixtures::Load(file, record);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
    {
        problem = "-cn names no defined client: [" + client + "] (skerro-admin list shows the clients)";
        return CZuError::Success();
    }
    // A file without a value the job needs is malformed as well.
    if (!error.IsError())
        error = RequiredClientValues(record);
    if (FXErrorUtil::IsWin32(error, FXWin32::kInvalidData))
        return error.Push(FXLOC, "The client file [%s] of client [%s] is malformed", file.c_str(), client.c_str());
    // A file or folder refused because another account could change it: the refused one is named,
    // the file itself where it is refused (its folder is looked at only after it).
    std::string reason;
    struct stat status;
    const bool bFileRefused = lstat(file.c_str(), &status) == 0 && !CTrustedPath::WhyUntrustedFile(status).empty();
    if (FXErrorUtil::IsWin32(error, FXWin32::kAccessDenied) && !bFileRefused && !CTrustedPath::CheckParentOf(file, reason))
        return error.Push(FXLOC, "The client [%s] cannot be looked up: %s on the way to its file [%s] is not used",
                          client.c_str(), FolderNamed(reason).c_str(), file.c_str());
    if (FXErrorUtil::IsWin32(error, FXWin32::kAccessDenied))
        return error.Push(FXLOC, "The client file [%s] of client [%s] is not used", file.c_str(), client.c_str());
    if (error.IsError())
        return error.Push(FXLOC, "The agent home [%s] cannot be read: the client [%s] cannot be looked up",
                          CAgentHome::Root().c_str(), client.c_str());
    std::string appId;
    uint32_t realmset = 0, number = 0;
    if (args.GetOption("a", appId).IsError() || !CArguments::ParseApplicationId(appId, realmset, number))
        return CZuError::Success();
    CServerFixtures::RecordPtr subclient = CServerFixtures::FindSubclient(realmset, number);
    if (!subclient)
        return CZuError::Success();
    const std::string owner = subclient->get<std::string>("client", "");
    if (owner != client)
        problem = "-cn [" + client + "] is not the client of subclient " + appId + ", which belongs to client [" + owner + "]";
    return CZuError::Success();
}
}  // namespace

bool CHostCommandLineCheck::IsBackupLevel(const std::string& text)
{
    return text == "1" || text == "2" || text == "4";
}

std::string CHostCommandLineCheck::FirstProblem(const std::vector<std::string>& jobArguments)
{
    const std::vector<std::string> unknown = CJobCommandLineOptions::Unknown(jobArguments);
    if (!unknown.empty())
    {
        const std::string& token = unknown.front();
        if (CCommandLineArguments::IsOptionName(token))
            return "unknown option " + token + ": no job reads it";
        return "unexpected argument [" + token + "]: options are \"-name value\" or \"-name\"";
    }
    std::string problem = CJobCommandLineOptions::FirstValueProblem(jobArguments);
    if (!problem.empty())
        return problem;
    // Read from a copy of the command line: the job's own copy marks what the job reads.
    CCommandLineArguments args(jobArguments);
    for (std::string (*check)(CCommandLineArguments&) :
         {RequiredProblem, LevelProblem, PackageProblem, ClashProblem, CompanionProblem, ReferenceTimeProblem})
    {
        problem = check(args);
        if (!problem.empty())
            return problem;
    }
    return problem;
}

CZuError CHostCommandLineCheck::ClientProblem(const std::vector<std::string>& jobArguments, std::string& problem)
{
    CCommandLineArguments args(jobArguments);
    return ::ClientProblem(args, problem);
}

std::string CHostCommandLineCheck::FullBackupWarning(const std::vector<std::string>& jobArguments)
{
    CCommandLineArguments args(jobArguments);
    const char* level = !args.GetOption("f").IsError() ? "f" : "t";
    std::string value;
    if (args.GetOption(level, value).IsError() || !IsBackupLevel(value) || std::strtoull(value.c_str(), nullptr, 10) != 1)
        return std::string();
    std::string given;
    size_t nGiven = 0;
    for (const char* name : {"r", "lf", "li", "ls"})
        if (!args.GetOption(name).IsError())
        {
            given += std::string(nGiven == 0 ? "" : ", ") + "-" + name;
            ++nGiven;
        }
    if (nGiven == 0)
        return std::string();
    return given + (nGiven == 1 ? " is" : " are") + " ignored: a full backup (-" + level + " " + value +
           ") collects every item; the deleted items it lists are those gone since the subclient's latest image";
}

std::string CHostCommandLineCheck::LastIncrementalWarning(const std::vector<std::string>& jobArguments)
{
    CCommandLineArguments args(jobArguments);
    std::string level;
    std::string value;
    uint64_t ullJob = 0;
    if ((args.GetOption("f", level).IsError() && args.GetOption("t", level).IsError()) || level == "1" ||
        args.GetOption("li", value).IsError() || !CJobCommandLineOptions::ReadNumber("li", value, ullJob) || ullJob == 0 ||
        ullJob > uint64_t(INT64_MAX))
        return std::string();
    // A job the agent has no journal of is none it ran: nothing is known of its level.
    const int64_t llJob = int64_t(ullJob);
    if (!FXFile::DoesFileExist(CJobJournal::JournalFile(llJob)) || CBackupPhaseStandIn::LevelOfJob(llJob) != 1)
        return std::string();
    return "-li " + value + " names job " + std::to_string(llJob) + ", which ran as a full: -li names the last incremental "
           "job, whose image the next incremental compares with; the last full job is given with -lf";
}

std::vector<std::string> CHostCommandLineCheck::SwitchWarnings(const std::vector<std::string>& jobArguments)
{
    CCommandLineArguments args(jobArguments);
    auto has = [&args](const char* name) { return !args.GetOption(name).IsError(); };
    std::vector<std::string> warnings;
    // A switch read only beside another one. (A snapshot copy, "-snaptape", that makes its catalog
    // too may read "-dc" as well: no warning.)
    const struct
    {
        const char* name;
        bool read;
        const char* what;
    } kSwitches[] = {
        {"dc", has("snap") || has("snaptape"), "it makes a snapshot catalog deferred, with -snap"},
        {"BlockLevel", has("snap"), "it makes a snapshot catalog block-level, with -snap"},
        {"dcs", has("snaptape"), "it makes a backup copy scan its content, with -snaptape"},
        {"synthFull", has("stub"),
         "it asks for a synthetic-full archiving scan (with -stub), which is not available on this platform"},
        {"POC", has("stub"), "it is the proof-of-concept mode of the archiving scan, with -stub"},
        {"CommitJobID", has("CommitJobBkupLevel"), "it goes with -CommitJobBkupLevel"},
        {"CommitJobBkupLevel", has("CommitJobID"), "it goes with -CommitJobID"},
        {"iRef", has("snap") || has("snaptape"), "it gives the snapshot's time of a snapshot catalog, with -snap"},
        {"SolrC", IsSolrPackage(args), "it makes an index backup a SolrCloud one, with -pkg Solr"},
        {"rpJId", has("rpId"), "it asks for a replication pair's scan (with -rpId), which is not available on this platform"},
        {"rpId", has("rpJId"), "it asks for a replication pair's scan (with -rpJId), which is not available on this platform"},
        {"t", !has("f"), "-f gives the backup level"},
    };
    for (const auto& entry : kSwitches)
        if (has(entry.name) && !entry.read)
            warnings.push_back(std::string("-") + entry.name + " is ignored: " + entry.what + " (see --help)");
    return warnings;
}

std::string CHostCommandLineCheck::WithHelpPointer(const std::string& problem)
{
    return problem.find("(skerro-admin ") != std::string::npos ? problem : problem + " (see --help)";
}
