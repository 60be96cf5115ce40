#include "Host/CSkerroHost.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/CProgramVersion.h"
#include "Base/CLogWriteFailure.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/CHelpRequest.h"
#include "Host/CHostCommandLineCheck.h"
#include "Host/CHostErrorLines.h"
#include "Host/CHostFailureReport.h"
#include "Host/CHostFailureWords.h"
#include "Host/CHostLeftOutSettings.h"
#include "Host/CHostMadeFolders.h"
#include "Host/CHostPhaseSummary.h"
#include "Host/CHostProgressLine.h"
#include "Host/CHostSubclientWarnings.h"
#include "Host/CHostVirtualServer.h"
#include "Host/CHostVirtualServerCheck.h"
#include "Base/FXCodeLocation.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/CSettingsFile.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CFailureCauseLines.h"
#include "Platform/JobManager/CJobInterrupt.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/JobManager/EJobStatus.h"
#include "Platform/Services/CUserAccessGrants.h"
#include "Platform/ScanEngine/CFileDiscarder.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CFileScan.h"
#include "Scan/CJobCommandLineOptions.h"
#include "Host/CScanJobFamilies.h"
#include "Scan/CScanJobFactory.h"

namespace
{
const char* const kUsageHead =
    "Usage: %s [host options] -vm <instance> -j <job id> -jt <token> -cn <client> -a <application id>\n"
    "              -f <level> [job options]\n"
    "\n"
    "Runs the scan phase of one backup job, reports its outcome to the job manager and prints a summary\n"
    "of the phase on standard error.\n";

const char* const kUsageExamples =
    "\n"
    "Examples (as scripts/demo.sh runs them, for the client and subclient that \"skerro-admin client add\n"
    "--name demo\" and \"skerro-admin subclient add --client demo --app 2:17 --content <folder>\" define;\n"
    "<token> is any text without a management server):\n"
    "  full scan of job 1001; a full names no earlier job (no -r, -lf or -li), after other fulls too:\n"
    "    %s -vm Instance001 -j 1001 -jt <token> -cn demo -a 2:17 -f 1\n"
    "  the backup phase after a scan (here the full's), which makes the scan's dir-change image the one\n"
    "  the next job compares with:\n"
    "    skerro-admin backup-phase --app 2:17 --level 1\n"
    "  incremental scan of job 1002 after the full job 1001; -r is the reference time the full handed on\n"
    "  (\" -r <seconds>\" of its concatPhaseParams line in <agent home>/Jobs/1001/journal.log) and -lf names\n"
    "  that full job (after a later full, that job and its reference time):\n"
    "    %s -vm Instance001 -j 1002 -jt <token> -cn demo -a 2:17 -f 2 -incimage -r <seconds> -lf 1001\n";

const char* const kUsageHostOptions =
    "\n"
    "Host options (removed before the job sees its command line):\n"
    "  --help (or -h, help alone)  print this text (no arguments at all: on standard error, exit code 2)\n"
    "  --version (alone)           print the program's version\n"
    "  --log-file <path>           log file (default: <agent home>/Log/skerro.log; \"-\": standard error);\n"
    "                              when it cannot be written, the program says so once and runs without a log\n"
    "  --log-level <n>             log level, -1 (errors only) to 10 (default 0)\n";

const char* const kUsageExitCodes =
    "\n"
    "Exit codes:\n"
    "  0    the job succeeded: the scan phase ran and its success was sent to the job manager (or its\n"
    "       kind reports none and it succeeded)\n"
    "  1    the scan phase could not be started or was refused (also: SKERRO_HOME is relative or writable\n"
    "       by every user, or names a folder the agent home may not be (see above), the agent home does\n"
    "       not exist or cannot be read, the client's file is malformed), or failed before its outcome\n"
    "       could be sent\n"
    "  2    command-line mistake: a host option that is unknown or without a valid value, an option no\n"
    "       job reads, an argument that stands alone, a missing -vm, -j, -jt, -cn or -a, a value that is\n"
    "       malformed or out of range (-j abc, -r abc, -a 2x17), a backup level (-f, -t) that is missing\n"
    "       or not 1, 2 or 4, two switches that choose different job kinds (-snap -snaptape,\n"
    "       -fla -adhoc), a job kind without an option it needs (-snap without -dm, -vmCI without\n"
    "       -vmMountXML), -cn naming no defined client or not the client of the subclient, or --help or\n"
    "       --version with another word; said before the agent home is looked at (-cn excepted), and\n"
    "       nothing is made or written for it (no journal, log or folder; the job manager is not told)\n"
    "  3    unexpected internal failure\n"
    "  4    the scan phase ran and failed; its failure was sent to the job manager\n"
    "  5    the scan phase succeeded, but some items could not be read (listed in the failure list the\n"
    "       summary names), or it completed with errors; also a --virtual-server scan with such items\n"
    "  6    refused: another run of the same job id is running; nothing was sent for the job\n"
    "  7    the job manager told the job to quit: the scan stopped and sent no outcome\n"
    "  128+N  interrupted by signal N (130 SIGINT, 143 SIGTERM): the scan stopped, removed its temporary\n"
    "       work files and sent its failure (\"interrupted by signal N\"); a further signal does not cut\n"
    "       that short, and the program ends no more than %u s after the first signal (a scan started\n"
    "       with SIGINT ignored, as a shell starts \"skerro ... &\", keeps ignoring it)\n";

// The switches that choose the common job kinds, what each selects and the job options of an
// example (after the agent options).
const char* const kUsageJobKinds =
    "\nSwitches that choose another job kind (without one, the job is the file-system scan above), each\n"
    "with an example of the options that follow the agent options:\n"
    "  -snap                       catalog of the snapshots of a snapshot job, scanned where they are\n"
    "                              mounted; the snapshot's time is the reference time\n"
    "        e.g. -snap --snapRefTime 1000 -dm dm1\n"
    "  -dc                         with -snap: deferred catalog of the earlier snapshot job -sjid, after\n"
    "                              the catalog of job -pcj (0: none); without -snap it is ignored (warned)\n"
    "        e.g. -snap -dc -sjid 7400 -pcj 0 -dm dm1\n"
    "  -snaptape                   backup copy of the snapshots of the snapshot job -sjid\n"
    "        e.g. -snaptape -sjid 7001 -dm dm1\n"
    "  -dcs                        with -snaptape: backup copy with scan, the content as of the snapshot\n"
    "                              job plus what was added since job -pbj, changed since -pbr\n"
    "        e.g. -snaptape -dcs -sjid 7001 -dm dm1 -pbr <seconds> -pbj <job id>\n"
    "  -BlockLevel                 with -snap: block-level catalog of a volume's snapshot; without -snap\n"
    "                              it is ignored (warned)\n"
    "        e.g. -snap -BlockLevel -attrEx 16 --snapRefTime 1000 -dm dm1\n"
    "  -attrEx <flags>             the job's extended attributes, a decimal number; with -snaptape, a value\n"
    "                              holding 16 (bit 0x10, e.g. 16 or 17) makes the copy a block-level copy\n"
    "                              (the blocks the volume's change bitmap names)\n"
    "        e.g. -snaptape -attrEx 16 -sjid 7002 -dm dm1\n"
    "  -stub                       archiving scan; on this platform only the archive-and-delete scan runs:\n"
    "                              a subclient with the options deleteFilesWithoutBackup=yes and\n"
    "                              diskCleanupRuleFlags=4, with the agent setting DeleteFileJob=1\n"
    "                              (docs/jobs.md); any other archiving scan is refused\n"
    "  -synthFull                  with -stub: synthetic-full archiving scan, not available on this\n"
    "                              platform (refused); without -stub it is ignored (warned)\n"
    "  -rpId <id> -rpJId <id>      together: replication pair's scan, not available on this platform\n"
    "                              (refused); either alone is ignored (warned)\n"
    "Refused as well, whatever the switches: the scan of a dedicated backup set or of a file-sync\n"
    "client, and a SnapDiff catalog when the agent setting sEnableV1ScanForSnapDiff asks for its\n"
    "version 1 scan.\n"
    "Other switches that choose a job kind, and the options of those kinds:\n";

// Whether the job-kind switch is one kUsageJobKinds describes.
bool IsDescribedJobKind(const std::string& strName)
{
    for (const char* name : {"snap", "dc", "snaptape", "dcs", "BlockLevel", "attrEx", "stub", "synthFull", "rpId", "rpJId"})
        if (strName == name)
            return true;
    return false;
}

// The job options of one group, one a line with their meaning, or by name only on wrapped lines.
// The job-kind switches that kUsageJobKinds describes are left out.
std::string OptionLines(CJobCommandLineOptions::EGroup group, bool bByName)
{
    std::string text;
    std::string line;
    for (const CJobCommandLineOptions::Option& option : CJobCommandLineOptions::All())
    {
        if (option.group != group || (group == CJobCommandLineOptions::eJobKind && IsDescribedJobKind(option.name)))
            continue;
        std::string usage = std::string("-") + option.name;
        if (option.argument)
            usage += std::string(" ") + option.argument;
        if (!bByName)
        {
            text += FXErrorUtil::Format("  %-27s %s\n", usage.c_str(), option.meaning ? option.meaning : "");
            continue;
        }
        if (line.size() + usage.size() + 2 > 100)
        {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "    " : "  ") + usage;
    }
    if (!line.empty())
        text += line + "\n";
    return text;
}

// Which numbers take hexadecimal, from the one list of options: the ones the job manager may
// write in either base.
std::string NumberLines()
{
    std::string names;
    for (const CJobCommandLineOptions::Option& option : CJobCommandLineOptions::All())
        if (option.value == CJobCommandLineOptions::eWholeNumber)
            names += (names.empty() ? "-" : ", -") + std::string(option.name);
    std::string text = "  Numbers are decimal digits without a leading zero; these take hexadecimal after 0x too:\n";
    std::string line;
    for (size_t at = 0; at < names.size();)
    {
        size_t end = names.find(' ', at);
        end = end == std::string::npos ? names.size() : end + 1;
        if (!line.empty() && line.size() + (end - at) > 98)
        {
            text += "    " + line.substr(0, line.size() - 1) + "\n";
            line.clear();
        }
        line += names.substr(at, end - at);
        at = end;
    }
    return text + "    " + line + "\n";
}

// "--log-file -": the log on standard error.
const char* const kLogToStandardError = "-";

// The refusal of a job on an application not indexed with index version 2 (the entry's text).
const char* const kIndexV2Refusal = "IndexV2 is not enabled";
// Win32 error of the entry's refusals (this scan does not run the job).
const uint32_t kRefusedWin32 = FXWin32::kUnsupportedType;

// A log level as a person types it: -1, or decimal digits without a leading zero up to 10.
bool ParseLevel(const std::string& text, int& level)
{
    uint64_t value = 0;
    if (text == "-1")
        level = -1;
    else if (CArguments::ParsePlainDecimal(text, 10, value))
        level = int(value);
    else
        return false;
    return true;
}

// The subclient the job's command line names ("-a"), empty when it names none.
std::string AppOf(const std::vector<std::string>& jobArguments)
{
    std::string strAppId;
    CCommandLineArguments args(jobArguments);
    if (args.GetOption("a", strAppId).IsError())
        strAppId.clear();
    return strAppId;
}

// The client the job names (-cn); empty when it names none.
std::string ClientOf(const std::vector<std::string>& jobArguments)
{
    std::string client;
    CCommandLineArguments args(jobArguments);
    if (args.GetOption("cn", client).IsError())
        client.clear();
    return client;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// At the agent's start: what a job that ended without its cleanup gave a user is taken back.
// Where that cannot be done, the job's own start fails with the reason (every job tries again).
void TakeBackAbandonedGrants()
{
    CZuError error = CUserAccessGrants::TakeBackAbandoned();
    if (error.IsError())
        LOG(-1, "At the agent's start: %s", error.AsString().c_str());
}
}  // namespace

CSkerroHost::CSkerroHost()
{
}

CSkerroHost::~CSkerroHost()
{
}

const char* CSkerroHost::ProgramName() const
{
    return "skerro";
}

bool CSkerroHost::SetHostOption(const std::string&, const std::string&)
{
    return false;
}

bool CSkerroHost::IsHostOption(const std::string&) const
{
    return false;
}

std::string CSkerroHost::HostOptionsUsage() const
{
    return std::string();
}

CZuError CSkerroHost::MakeFactory(const std::string& strInstance, std::shared_ptr<CScanJobFactory>& ptrFactory)
{
    ptrFactory = std::make_shared<CScanJobFactory>(strInstance);
    return CZuError::Success();
}

void CSkerroHost::PrintUsage(FILE* out) const
{
    std::fprintf(out, kUsageHead, ProgramName());
    std::fputs("\nAgent options, given to every job (\"-name value\" or \"-name\"; -vm, -j, -jt, -cn, -a and -f\n"
               "or -t are required):\n",
               out);
    std::fputs(OptionLines(CJobCommandLineOptions::eAgent, false).c_str(), out);
    std::fputs("\nOptions of the file-system scan:\n", out);
    std::fputs(OptionLines(CJobCommandLineOptions::eFileSystem, false).c_str(), out);
    std::fputs(kUsageJobKinds, out);
    std::fputs(OptionLines(CJobCommandLineOptions::eJobKind, true).c_str(), out);
    std::fputs("\nOptions of the snapshot catalogs (-snap):\n", out);
    std::fputs(OptionLines(CJobCommandLineOptions::eSnapCatalog, false).c_str(), out);
    std::fputs(OptionLines(CJobCommandLineOptions::eOtherKinds, true).c_str(), out);
    std::fputs("  Any other option is refused (exit code 2).\n", out);
    std::fputs(NumberLines().c_str(), out);
    std::fprintf(out, kUsageExamples, ProgramName(), ProgramName());
    std::fputs(kUsageHostOptions, out);
    std::fputs(CHostVirtualServer::Usage(), out);
    std::fputs(HostOptionsUsage().c_str(), out);
    std::fputs("\n", out);
    std::fputs(CAgentHome::HelpText(), out);
    std::fprintf(out, kUsageExitCodes, CJobInterrupt::kShutdownSeconds);
}

int CSkerroHost::Run(const std::vector<std::string>& arguments)
{
    // However the run ends, earlier work files still being removed behind the scan are gone
    // before it returns (every program built on this host).
    struct SDrainDiscarder
    {
        ~SDrainDiscarder() { CFileDiscarder::Instance().Drain(); }
    } drain;
    const char* program = ProgramName();
    // SIGINT and SIGTERM are handled before anything else is done, so that a signal at any moment
    // (one that came while they were blocked included) stops the job in the documented way.
    const CZuError signalError = CJobInterrupt::Install(program);
    try
    {
        // Without any argument the person is shown how to call the program: a command-line
        // mistake all the same (a script that lost its arguments must not count as run).
        if (arguments.empty())
        {
            PrintUsage(stderr);
            return eExitUsage;
        }
        // A help request takes nothing more, as with the other programs.
        std::string strExtra;
        if (CHelpRequest::HasExtraWord(arguments, strExtra))
        {
            std::fprintf(stderr, "%s: %s takes no other argument, not [%s] (see --help)\n", program, arguments[0].c_str(),
                         strExtra.c_str());
            return eExitUsage;
        }
        if (CHelpRequest::IsHelp(arguments))
        {
            PrintUsage(stdout);
            return eExitFinished;
        }
        if (CProgramVersion::IsRequest(arguments))
        {
            std::fputs(CProgramVersion::Line(program).c_str(), stdout);
            return eExitFinished;
        }
        std::vector<std::string> jobArguments;
        std::string strLogFile;
        std::string strLogLevel;
        bool bVirtualServer = false;
        // Which arguments are the job's, in order: the journal's record of the command line.
        std::vector<bool> isJobArgument;
        std::set<std::string> givenHostOptions;
        for (size_t i = 0; i < arguments.size(); ++i)
        {
            const std::string& argument = arguments[i];
            // A job option whose name begins with a dash itself ("--snapRefTime") is the job's.
            const bool bJob = argument.compare(0, 2, "--") != 0 || CJobCommandLineOptions::IsKnown(argument.substr(1));
            isJobArgument.push_back(bJob);
            if (bJob)
            {
                jobArguments.push_back(argument);
                continue;
            }
            // Help and the version take nothing more, wherever they stand ("extra --help" as
            // "--help extra").
            if (argument == "--help" || argument == "--version")
            {
                std::fprintf(stderr, "%s: %s takes no other argument, not [%s] (see --help)\n", program, argument.c_str(),
                             arguments[i == 0 ? 1 : 0].c_str());
                return eExitUsage;
            }
            if (argument == "--virtual-server")
            {
                bVirtualServer = true;
                continue;
            }
            const bool own = argument == "--log-file" || argument == "--log-level";
            if (!own && !IsHostOption(argument))
            {
                std::fprintf(stderr, "%s: unknown option %s (see --help)\n", program, argument.c_str());
                return eExitUsage;
            }
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            {
                std::fprintf(stderr, "%s: %s needs a value (see --help)\n", program, argument.c_str());
                return eExitUsage;
            }
            // A value left out takes the next option as the value ("--log-file -vm I ..." would log
            // to a file named "-vm" and leave the job without its instance): the option is named.
            if (IsProgramOption(arguments[i + 1]))
            {
                std::fprintf(stderr, "%s: %s needs %s, not [%s] (see --help)\n", program, argument.c_str(),
                             argument == "--log-file" ? "a path" : "a value", arguments[i + 1].c_str());
                return eExitUsage;
            }
            // Given twice, neither value would be sure to be the one meant.
            if (!givenHostOptions.insert(argument).second)
            {
                std::fprintf(stderr, "%s: %s is given more than once: give it once (see --help)\n", program,
                             argument.c_str());
                return eExitUsage;
            }
            isJobArgument.push_back(false);
            const std::string& value = arguments[++i];
            if (argument == "--log-file")
                strLogFile = value;
            else if (argument == "--log-level")
                strLogLevel = value;
            else
                SetHostOption(argument, value);
        }
        // The host's own values are mistakes of the command line as well: said before the agent
        // home is looked at.
        int nLogLevel = 0;
        if (!strLogLevel.empty() && !ParseLevel(strLogLevel, nLogLevel))
        {
            std::fprintf(stderr, "%s: --log-level takes a number from -1 to 10 (decimal digits without a leading zero), "
                                 "not [%s] (see --help)\n",
                         program, strLogLevel.c_str());
            return eExitUsage;
        }
        RecordCommandLine(arguments, isJobArgument, jobArguments);
        // A mistake on the command line is said before the agent home is looked at, and nothing is
        // made or written for it: no journal, no log, no folder (the path given for the log may
        // itself be part of the mistake).
        const std::string problem = bVirtualServer ? CHostVirtualServerCheck::FirstProblem(jobArguments)
                                                   : CHostCommandLineCheck::FirstProblem(jobArguments);
        if (!problem.empty())
        {
            std::fprintf(stderr, "%s: %s\n", program, CHostCommandLineCheck::WithHelpPointer(problem).c_str());
            return eExitUsage;
        }
        // A relative or world-writable agent home is refused before anything is made in it.
        CZuError homeError = CAgentHome::CheckRoot();
        // No job runs in an agent home that is not there.
        struct stat homeStat;
        if (!homeError.IsError() && ::lstat(CAgentHome::Root().c_str(), &homeStat) != 0 && errno == ENOENT)
            homeError = FXErrorUtil::ErrorWin32(
                FXLOC, FXWin32::kPathNotFound, "The %sagent home [%s] does not exist: no job runs in it (%s)",
                std::getenv("SKERRO_HOME") ? "" : "default ", CAgentHome::Root().c_str(),
                std::getenv("SKERRO_HOME") ? "check SKERRO_HOME; skerro-admin makes the agent home when it defines the first client"
                                           : "set SKERRO_HOME, or let skerro-admin make it when it defines the first client");
        if (homeError.IsError())
        {
            CHostErrorLines::Print(program, "failed", homeError);
            return eExitFailed;
        }
        // The client the command line names is looked up in the accepted agent home: a client
        // that cannot be looked up is the agent home's failure, not a mistake of the command line.
        // Its developer's lines go nowhere until the log is made (standard error is for the causes).
        DropLog();
        std::string clientProblem;
        CZuError clientError = CHostCommandLineCheck::ClientProblem(jobArguments, clientProblem);
        if (!clientError.IsError() && clientProblem.empty() && bVirtualServer)
            clientProblem = CHostVirtualServerCheck::ClientProblem(jobArguments);
        if (!clientError.IsError() && !clientProblem.empty())
        {
            std::fprintf(stderr, "%s: %s\n", program, CHostCommandLineCheck::WithHelpPointer(clientProblem).c_str());
            return eExitUsage;
        }
        if (bVirtualServer)
        {
            // No job manager takes part: nothing is told on its behalf.
            if (clientError.IsError())
            {
                CHostErrorLines::Print(program, "failed", clientError, AppOf(jobArguments), ClientOf(jobArguments));
                return eExitFailed;
            }
            SetUpLog(strLogFile, nLogLevel);
            TakeBackAbandonedGrants();
            CHostLeftOutSettings::WarnBeforeTheJob(program);
            return CHostVirtualServer::Run(program, jobArguments);
        }
        // The command line is known good: the log is made now.
        SetUpLog(strLogFile, nLogLevel);
        if (clientError.IsError())
        {
            CHostErrorLines::Print(program, "failed", clientError, AppOf(jobArguments), ClientOf(jobArguments));
            TellJobManager(jobArguments, clientError);
            return eExitFailed;
        }
        // A job runs with its agent's settings or not at all: a settings file that is there but
        // refused (a link in its place, too large, one someone else could change) fails it.
        CZuError settingsError = QDPlatformInfo::CheckSettingsFile();
        if (settingsError.IsError())
        {
            CHostErrorLines::Print(program, "failed", settingsError, AppOf(jobArguments), ClientOf(jobArguments));
            TellJobManager(jobArguments, settingsError);
            return eExitFailed;
        }
        TakeBackAbandonedGrants();
        // Before anything is reported for the job, a concurrent run of it is turned away.
        int nExitCode = eExitFinished;
        if (!TakeRunLock(jobArguments, nExitCode))
            return nExitCode;
        if (signalError.IsError())
            LOG(-1, "SIGINT and SIGTERM end the scan without its report: %s", signalError.AsString().c_str());
        std::vector<std::string> warnings = CHostCommandLineCheck::SwitchWarnings(jobArguments);
        warnings.insert(warnings.begin(), CHostCommandLineCheck::FullBackupWarning(jobArguments));
        warnings.insert(warnings.begin() + 1, CHostCommandLineCheck::LastIncrementalWarning(jobArguments));
        for (const std::string& warning : CHostSubclientWarnings::BeforeTheJob(jobArguments))
            warnings.push_back(warning);
        for (const std::string& warning : warnings)
            if (!warning.empty())
                std::fprintf(stderr, "%s: warning: %s\n", program, warning.c_str());
        CHostLeftOutSettings::WarnBeforeTheJob(program);
        return RunPhase(jobArguments);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: failed: unexpected exception: %s\n", program, e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "%s: failed: unexpected exception\n", program);
    }
    return eExitException;
}

void CSkerroHost::SetUpLog(const std::string& strLogFile, int nLevel)
{
    const char* program = ProgramName();
    g_ptrLogWriter->SetLevel(nLevel);

    // "-": the log lines on standard error, asked for (a person or a test that follows them).
    if (strLogFile == kLogToStandardError)
    {
        g_ptrLogWriter->Close();
        return;
    }
    std::string strPath = strLogFile;
    CZuError error;
    if (strPath.empty())
    {
        const std::string strFolder = CAgentHome::LogDirectory();
        strPath = strFolder;
        FXPath::Append(strPath, "skerro.log", 0);
        error = CAgentHome::EnsureFolder(strFolder);
    }
    // A log folder that cannot be made says why itself.
    const bool bFolderFailed = error.IsError();
    // The cause, as the writer's own open would meet it; the writer opens the file itself.
    auto_handle fd;
    if (!error.IsError())
        error = FXFile::OpenForAppend(strPath, fd);
    fd.reset();
    // A file in a folder that is not there: the folder is what is missing.
    const size_t slash = strPath.rfind('/');
    struct stat folderStat;
    if (error.IsError() && !bFolderFailed && slash != std::string::npos && slash != 0 &&
        ::stat(strPath.substr(0, slash).c_str(), &folderStat) != 0 && errno == ENOENT)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kPathNotFound, "The folder [%s] does not exist",
                                        strPath.substr(0, slash).c_str());
    if (!error.IsError() && !g_ptrLogWriter->Open(strPath))
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "The log file [%s] cannot be opened", strPath.c_str());
    if (error.IsError())
    {
        // Said once; the developer's log lines of the run go nowhere (standard error is for the
        // causes and the summary).
        SayLogNotWritten(program, strPath, error);
        g_ptrLogWriter->Open("/dev/null");
        return;
    }
    // A log that can no longer be written (a full disk) is said the same way, once; the writer
    // writes no more lines to it.
    CLogWriteFailure::SetHandler([program, strPath](int errnum) {
        SayLogNotWritten(program, strPath, FXErrorUtil::ErrorErrNo(FXLOC, errnum, "%s", std::strerror(errnum)));
    });
}

void CSkerroHost::DropLog()
{
    g_ptrLogWriter->Open("/dev/null");
}

bool CSkerroHost::IsProgramOption(const std::string& word) const
{
    for (const char* own : {"--help", "--version", "--virtual-server", "--log-file", "--log-level"})
        if (word == own)
            return true;
    return IsHostOption(word) || CHostVirtualServerCheck::IsOption(word) ||
           (word.size() > 1 && word[0] == '-' && CJobCommandLineOptions::IsKnown(word.substr(1)));
}

void CSkerroHost::SayLogNotWritten(const char* program, const std::string& strPath, const CZuError& cause)
{
    std::fprintf(stderr, "%s: the log file %s cannot be written (%s); the run goes on without a log\n", program,
                 strPath.c_str(), CFailureCauseLines::Text(cause).c_str());
}

int64_t CSkerroHost::JobIdOf(const std::vector<std::string>& jobArguments)
{
    // A job id with a leading zero ("010") names no job for sure: it is refused, and nobody told.
    std::string strJobId;
    uint64_t ullJobId = 0;
    CCommandLineArguments args(jobArguments);
    return !args.GetOption("j", strJobId).IsError() && CArguments::ParsePlainDecimal(strJobId, INT64_MAX, ullJobId)
               ? int64_t(ullJobId)
               : 0;
}

void CSkerroHost::TellNotPossible(const std::vector<std::string>& jobArguments, const CZuError& cause,
                                  const std::vector<std::string>& said) const
{
    std::fprintf(stderr, "  The job manager of job %lld could not be told: %s\n", static_cast<long long>(JobIdOf(jobArguments)),
                 CFailureCauseLines::Text(cause).c_str());
    for (const std::string& todo : CHostFailureWords::WhatToDo(cause, AppOf(jobArguments), ClientOf(jobArguments)))
        if (std::find(said.begin(), said.end(), todo) == said.end())
            std::fprintf(stderr, "  what to do: %s\n", todo.c_str());
}

void CSkerroHost::RecordCommandLine(const std::vector<std::string>& arguments, const std::vector<bool>& isJobArgument,
                                    const std::vector<std::string>& jobArguments) const
{
    const std::vector<std::string> jobRecord = CJobCommandLineOptions::ForTheRecord(jobArguments);
    std::vector<std::string> commandLine = {ProgramName()};
    size_t nJob = 0;
    for (size_t i = 0; i < arguments.size() && i < isJobArgument.size(); ++i)
        commandLine.push_back(isJobArgument[i] && nJob < jobRecord.size() ? jobRecord[nJob++] : arguments[i]);
    CJobJournal::SetRunCommandLine(commandLine);
}

bool CSkerroHost::TakeRunLock(const std::vector<std::string>& jobArguments, int& nExitCode)
{
    int64_t llJobId = 0;
    auto ptrArgs = std::make_shared<CCommandLineArguments>(jobArguments);
    if (CArguments::GetJobId(ptrArgs, llJobId).IsError() || llJobId <= 0)
        return true;
    CZuError error = m_runLock.Take(llJobId);
    if (!error.IsError())
        return true;
    if (FXErrorUtil::IsWin32(error, CJobRunLock::kBusyWin32))
    {
        CHostErrorLines::Print(ProgramName(), "refused", error);
        std::fputs("  A job id runs once at a time; nothing was sent to the job manager for this run.\n", stderr);
        nExitCode = eExitJobRunning;
        return false;
    }
    // Nothing is told for a job without its run lock: the job manager could not be told either.
    CHostErrorLines::Print(ProgramName(), "failed", error);
    SayNotToldEither(llJobId);
    nExitCode = eExitFailed;
    return false;
}

void CSkerroHost::SayNotToldEither(int64_t llJobId)
{
    std::fprintf(stderr, "  The job manager of job %lld could not be told either.\n", static_cast<long long>(llJobId));
}

void CSkerroHost::TellJobManager(const std::vector<std::string>& jobArguments, const CZuError& error) const
{
    int64_t llJobId = 0;
    const CZuError notTold = CHostFailureReport::Send(jobArguments, error, llJobId);
    if (!notTold.IsError())
        std::fprintf(stderr, "  The failure was sent to the job manager of job %lld.\n", static_cast<long long>(llJobId));
    else if (llJobId != 0 && FXErrorUtil::IsWin32(error, CFileScan::kJobManagerUnreachable))
        SayNotToldEither(llJobId);
    else if (llJobId != 0)
        TellNotPossible(jobArguments, notTold, CHostFailureWords::WhatToDo(error, AppOf(jobArguments), ClientOf(jobArguments)));
}

int CSkerroHost::RunPhase(const std::vector<std::string>& jobArguments)
{
    std::shared_ptr<CCommandLineArguments> ptrArgs = std::make_shared<CCommandLineArguments>(jobArguments);

    // The factory is built with the instance; a missing "-vm" is the entry's to report.
    std::string strInstance;
    FXErrorUtil::Ignore(ptrArgs->GetOption("vm", strInstance), FXLOC,
                        "the scan phase reports a missing instance itself");

    // Every job family's types, before the factory builds a job.
    CScanJobFamilies::Register();
    std::shared_ptr<CScanJobFactory> ptrFactory;
    CZuError error = MakeFactory(strInstance, ptrFactory);
    if (error.IsError())
    {
        CHostErrorLines::Print(ProgramName(), "failed", error);
        return eExitUsage;
    }

    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    CFileScan scan(ptrArgs);
    // The progress the job tells, on a terminal only, gone before anything else is printed.
    CHostProgressLine progress(ProgramName());
    error = scan.Process(ptrFactory);
    progress.Clear();
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fflush(stdout);
    if (error.IsError())
        LOG(-1, "Scan phase failed: %s", error.AsString().c_str());
    // VM content indexing tells the job manager nothing, its failure included: the host learns it.
    const bool bReportsNothing = ptrFactory->IdentifyScanJobType(ptrArgs) == EScanJobType::eVMContentIndexing;
    // A signal that came after the success was sent changed nothing: the job's outcome stands.
    const bool bSucceededFirst = scan.WasOutcomeSent() && scan.GetSentStatus().AsEnum() != EJobStatus::eFailed;
    if (CJobInterrupt::IsRaised() && bSucceededFirst)
        LOG(0, "Signal %d came after the outcome was sent; the outcome stands", CJobInterrupt::Signal());
    const int nExitCode = CJobInterrupt::IsRaised() && !bSucceededFirst
                              ? ReportInterruption(scan, jobArguments, bReportsNothing)
                          : bReportsNothing && error.IsError() && !scan.WasOutcomeSent()
                              ? (CHostErrorLines::Print(ProgramName(), "failed", error, AppOf(jobArguments), ClientOf(jobArguments)), int(eExitFailed))
                              : ReportOutcome(scan, error, jobArguments);
    // The summary closes the run, after the outcome and its cause.
    const bool bFailed = scan.WasOutcomeSent() ? scan.GetSentStatus().AsEnum() == EJobStatus::eFailed
                                               : error.IsError() || scan.GetCompletionError().IsError();
    std::fflush(stdout);
    CHostLeftOutSettings::WarnOfThoseRead(ProgramName());
    CScanPhaseSummary summary = scan.GetSummary();
    // A run leaves no empty folder it made for the job (a failed or refused one none below its
    // subclient's results folder either); the summary says so of its results folder, naming no
    // folder that is there.
    for (const std::string& folder : CHostMadeFolders::RemoveEmpty(JobIdOf(jobArguments), bFailed ? AppOf(jobArguments) : std::string()))
        if (folder == summary.strResultsFolder)
            summary.bResultsFolderRemoved = true;
    CHostPhaseSummary::Print(ProgramName(), summary, dSeconds, bFailed);
    return nExitCode;
}

int CSkerroHost::ReportInterruption(const CFileScan& scan, const std::vector<std::string>& jobArguments,
                                    bool bReportsNothing) const
{
    const char* program = ProgramName();
    const int nSignal = CJobInterrupt::Signal();
    if (scan.WasOutcomeSent())
        std::fprintf(stderr, "%s: interrupted by signal %d; the failure was sent to the job manager\n", program, nSignal);
    else if (scan.GetCompletionError().IsError())
        CHostErrorLines::Print(program,
                               FXErrorUtil::Format("interrupted by signal %d; the failure could not be sent to the job manager",
                                                   nSignal).c_str(),
                               scan.GetCompletionError());
    else if (bReportsNothing || CJobScript::IsQuitRequested(scan.GetSummary().llJobId))
        std::fprintf(stderr, "%s: interrupted by signal %d; nothing was sent to the job manager (the job was told to "
                             "quit, or its kind reports none)\n",
                     program, nSignal);
    else
    {
        // Stopped before the phase could report (no job-manager client yet): the host tells it.
        std::fprintf(stderr, "%s: interrupted by signal %d\n", program, nSignal);
        TellJobManager(jobArguments, CJobInterrupt::Cause());
    }
    return eExitSignalBase + nSignal;
}

int CSkerroHost::ReportOutcome(const CFileScan& scan, const CZuError& error,
                               const std::vector<std::string>& jobArguments) const
{
    const char* program = ProgramName();
    if (scan.WasOutcomeSent())
    {
        if (scan.GetSentStatus().AsEnum() == EJobStatus::eFailed)
        {
            // The job manager knows; the person running the program learns why as well.
            const CZuError& failure = scan.GetReportedFailure().IsError() ? scan.GetReportedFailure() : error;
            if (failure.IsError())
                CHostErrorLines::Print(program, "scan phase failed; failure sent to the job manager", failure,
                                       AppOf(jobArguments), ClientOf(jobArguments));
            else
                std::fprintf(stderr, "%s: scan phase failed (the job marked itself failed); failure sent to the job manager\n",
                             program);
            return eExitPhaseFailed;
        }
        const CScanPhaseSummary& summary = scan.GetSummary();
        const bool bUnread = (summary.bFailuresKnown && summary.ullFailures > 0) || summary.deleted.llFailed > 0;
        if (scan.GetSentStatus().AsEnum() == EJobStatus::eCompletedWithErrors)
            std::printf("%s: scan phase finished with errors; outcome sent to the job manager\n", program);
        else if (bUnread && !summary.contentNotRead.empty())
        {
            // The job hands on its reference time; the incremental after it selects files by time
            // alone, so it would miss the older files below content its client could not read.
            std::string paths;
            for (const std::string& path : summary.contentNotRead)
                paths += (paths.empty() ? "" : ", ") + escapeFileName(path);
            const bool bOne = summary.contentNotRead.size() == 1;
            std::string app = AppOf(jobArguments);
            if (app.empty())
                app = "<realmset>:<number>";
            std::printf("%s: scan phase finished; client host %s could not read content %s %s, so nothing below %s was "
                        "backed up (see the failures below); outcome sent to the job manager\n"
                        "  The incremental after this job selects files by time: it would not back up the files below %s "
                        "that are older than this job either.\n"
                        "  what to do: Once %s there on client host %s, run a full job (-f 1) of subclient %s.\n",
                        program, summary.strScannedOn.c_str(), bOne ? "path" : "paths", paths.c_str(), bOne ? "it" : "them",
                        bOne ? "it" : "them", bOne ? (paths + " is").c_str() : "they are", summary.strScannedOn.c_str(),
                        app.c_str());
        }
        else if (bUnread)
            std::printf("%s: scan phase finished; some items could not be read (see the failures below); outcome sent "
                        "to the job manager\n",
                        program);
        else
            std::printf("%s: scan phase finished; outcome sent to the job manager\n", program);
        return scan.GetSentStatus().AsEnum() == EJobStatus::eCompletedWithErrors || bUnread ? eExitCompletedWithErrors
                                                                                           : eExitFinished;
    }

    if (scan.GetCompletionError().IsError())
    {
        // The phase's error is then the completion's own, unless the job failed first.
        SayOutcomeNotSent(scan.GetReportedFailure(), scan.GetCompletionError(), jobArguments);
        return eExitFailed;
    }
    if (error.IsError())
    {
        if (FXErrorUtil::IsWin32(error, kRefusedWin32))
            PrintRefusal(error, jobArguments);
        else
        {
            // The phase never reached the job manager (no job type, no subclient, no job id ...):
            // it learns of the failure here, so the job does not wait for it.
            CHostErrorLines::Print(program, "failed", error, AppOf(jobArguments), ClientOf(jobArguments));
            TellJobManager(jobArguments, error);
        }
        return eExitFailed;
    }
    // The job was told to quit (the job manager ends it), or its kind reports nothing (VM
    // content indexing).
    if (CJobScript::IsQuitRequested(scan.GetSummary().llJobId))
    {
        std::printf("%s: scan phase stopped; the job manager told the job to quit, so no outcome was sent\n", program);
        return eExitToldToQuit;
    }
    std::printf("%s: scan phase ended; its kind sends no outcome to the job manager\n", program);
    return eExitFinished;
}

void CSkerroHost::SayOutcomeNotSent(const CZuError& failure, const CZuError& notSent,
                                    const std::vector<std::string>& jobArguments) const
{
    const char* program = ProgramName();
    const long long llJobId = static_cast<long long>(JobIdOf(jobArguments));
    // The job manager's answer, without the client's lead and number (the log keeps them).
    const std::string answer = CBackupJobClient::AnswerOf(CFailureCauseLines::Text(notSent));
    std::vector<std::string> lines;
    // One remedy for both: the answer is the innermost cause, so a full agent home is what it names.
    CZuError advised = notSent;
    // A completion that was refused fails the job with that refusal, which is sent (and refused)
    // again: only the refusal is said then.
    if (failure.IsError() && CFailureCauseLines::Text(failure) != CFailureCauseLines::Text(notSent))
    {
        advised.AdviseAs(failure);
        // What failed first is the headline; that the job manager could not be told of it
        // follows, without a system answer said above again.
        lines = CHostErrorLines::Lines(failure);
        std::string why = answer;
        const size_t open = why.rfind(" (");
        if (open != std::string::npos && why.back() == ')')
        {
            const std::string said = why.substr(open + 2, why.size() - open - 3);
            for (const std::string& line : lines)
                if (line.find(said) != std::string::npos)
                {
                    why = why.substr(0, open);
                    break;
                }
        }
        for (size_t i = 0; i < lines.size(); ++i)
            if (i == 0)
                std::fprintf(stderr, "%s: failed: %s\n", program, lines[i].c_str());
            else
                std::fprintf(stderr, "  cause: %s\n", lines[i].c_str());
        std::fprintf(stderr, "  The job manager of job %lld could not be told: %s\n", llJobId, why.c_str());
    }
    else
        std::fprintf(stderr, "%s: failed: the outcome of job %lld could not be sent to the job manager\n  cause: %s\n",
                     program, llJobId, answer.c_str());
    for (const std::string& todo : CHostFailureWords::WhatToDo(advised, AppOf(jobArguments), ClientOf(jobArguments)))
        std::fprintf(stderr, "  what to do: %s\n", todo.c_str());
}

void CSkerroHost::PrintRefusal(const CZuError& error, const std::vector<std::string>& jobArguments) const
{
    CHostErrorLines::Print(ProgramName(), "refused", error, AppOf(jobArguments), ClientOf(jobArguments));
    std::fputs("  The scan was refused before it started; nothing was sent to the job manager.\n", stderr);
    const std::vector<std::string> lines = CHostErrorLines::Lines(error);
    if (lines.empty() || !StartsWith(lines.front(), kIndexV2Refusal))
        return;
    CCommandLineArguments args(jobArguments);
    std::string strAppId;
    if (args.GetOption("a", strAppId).IsError() || strAppId.empty())
        strAppId = "<realmset>:<number>";
    std::fprintf(stderr,
                 "  The subclient's setting \"indexingV2\" decides it: this scan runs only for applications indexed\n"
                 "  with index version 2. Enable it with: skerro-admin subclient option --app %s indexingV2=true\n",
                 strAppId.c_str());
}
