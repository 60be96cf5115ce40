#include "CSkerroHost.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/FXPath.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CFileScan.h"
#include "Scan/CScanJobFactory.h"
#include "kinds/CTestKindFactory.h"
#include "kinds/CTestKindScript.h"

namespace
{
const char* const kUsage =
    "Usage: skerro [host options] -vm <instance> -j <job id> -jt <token> -cn <client> -a <application id>\n"
    "              -f <level> [job options]\n"
    "\n"
    "Runs the scan phase of one backup job and reports its outcome to the job manager.\n"
    "\n"
    "Agent options (\"-name value\" or \"-name\"):\n"
    "  -vm <instance>          agent instance (required)\n"
    "  -j <job id>             job id (required)\n"
    "  -jt <token>             job token (required)\n"
    "  -cn <client>            client name (required)\n"
    "  -a <realmset>:<number>  application id of the subclient (required)\n"
    "  -f <level>, -t <level>  backup level: 1 full, 2 incremental, 4 differential (required)\n"
    "  -pkg <type>             package type (Hadoop, Solr)\n"
    "  -pcs <status>, -pbs <status>  status of the previous job (0 = valid)\n"
    "  job kinds:              -snap -snaptape -dc -dcs -BlockLevel -attrEx -BlkOfflineCat -stub -fla\n"
    "                          -vmCI -vmCatalog -SolrC\n"
    "  job modifiers:          -adhoc -incimage -aftersynth -synthFull -POC -clb -amr\n"
    "\n"
    "Host options (removed before the job sees its command line):\n"
    "  --help                  print this text\n"
    "  --log-file <path>       log file (default: <agent home>/Log/skerro.log)\n"
    "  --log-level <n>         log level, -1 (errors only) to 10 (default 0)\n"
    "  --test-kind <fixture>   run the scripted test kind that the fixture file describes\n"
    "\n"
    "Exit codes:\n"
    "  0  the scan phase ran; its outcome was sent to the job manager\n"
    "  1  the scan phase could not be started, or failed before its outcome could be sent\n"
    "  2  malformed host options\n"
    "  3  unexpected internal failure\n";

bool ParseLevel(const std::string& text, int& level)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < -1 || value > 10)
        return false;
    level = int(value);
    return true;
}
}  // namespace

void CSkerroHost::PrintUsage()
{
    std::fputs(kUsage, stdout);
}

int CSkerroHost::Run(const std::vector<std::string>& arguments)
{
    try
    {
        std::vector<std::string> jobArguments;
        std::string strLogFile;
        std::string strLogLevel;
        std::string strTestKind;
        for (size_t i = 0; i < arguments.size(); ++i)
        {
            const std::string& argument = arguments[i];
            if (argument.compare(0, 2, "--") != 0)
            {
                jobArguments.push_back(argument);
                continue;
            }
            if (argument == "--help")
            {
                PrintUsage();
                return eExitFinished;
            }
            std::string* target = argument == "--log-file"    ? &strLogFile
                                  : argument == "--log-level" ? &strLogLevel
                                  : argument == "--test-kind" ? &strTestKind
                                                              : nullptr;
            if (!target)
            {
                std::fprintf(stderr, "skerro: unknown host option %s (see --help)\n", argument.c_str());
                return eExitUsage;
            }
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            {
                std::fprintf(stderr, "skerro: %s needs a value (see --help)\n", argument.c_str());
                return eExitUsage;
            }
            *target = arguments[++i];
        }
        if (!SetUpLog(strLogFile, strLogLevel))
            return eExitUsage;
        return RunPhase(jobArguments, strTestKind);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "skerro: failed: unexpected exception: %s\n", e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "skerro: failed: unexpected exception\n");
    }
    return eExitException;
}

bool CSkerroHost::SetUpLog(const std::string& strLogFile, const std::string& strLogLevel)
{
    int level = 0;
    if (!strLogLevel.empty() && !ParseLevel(strLogLevel, level))
    {
        std::fprintf(stderr, "skerro: --log-level takes a number from -1 to 10, not [%s]\n", strLogLevel.c_str());
        return false;
    }
    g_ptrLogWriter->SetLevel(level);

    std::string strPath = strLogFile;
    if (strPath.empty())
    {
        const std::string strFolder = CAgentHome::LogDirectory();
        if (CAgentHome::EnsureFolder(strFolder).IsError())
        {
            std::fprintf(stderr, "skerro: cannot create the log folder %s; logging to standard error\n",
                         strFolder.c_str());
            return true;
        }
        strPath = strFolder;
        FXPath::Append(strPath, "skerro.log", 0);
    }
    if (!g_ptrLogWriter->Open(strPath))
        std::fprintf(stderr, "skerro: cannot open the log file %s; logging to standard error\n", strPath.c_str());
    return true;
}

int CSkerroHost::RunPhase(const std::vector<std::string>& jobArguments, const std::string& strTestKind)
{
    std::shared_ptr<CCommandLineArguments> ptrArgs = std::make_shared<CCommandLineArguments>(jobArguments);

    // The factory is built with the instance; a missing "-vm" is the entry's to report.
    std::string strInstance;
    ptrArgs->GetOption("vm", strInstance);

    std::shared_ptr<CScanJobFactory> ptrFactory;
    if (!strTestKind.empty())
    {
        auto ptrScript = std::make_shared<CTestKindScript>();
        CZuError error = CTestKindScript::Load(strTestKind, *ptrScript);
        if (error.IsError())
        {
            std::fprintf(stderr, "skerro: failed: %s\n", error.AsString(eErrorOutputText).c_str());
            return eExitUsage;
        }
        ptrFactory = std::make_shared<CTestKindFactory>(strInstance, ptrScript);
    }
    else
        ptrFactory = std::make_shared<CScanJobFactory>(strInstance);

    CFileScan scan(ptrArgs);
    CZuError error = scan.Process(ptrFactory);
    std::fflush(stdout);
    if (error.IsError())
    {
        LOG(-1, "Scan phase failed: %s", error.AsString().c_str());
        std::fprintf(stderr, "skerro: failed: %s\n", error.AsString(eErrorOutputText).c_str());
        return eExitFailed;
    }
    std::printf("skerro: scan phase finished; outcome sent to the job manager\n");
    return eExitFinished;
}
