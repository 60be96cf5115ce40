#pragma once
#include <string>
#include <vector>

// The host side of the scan phase: turns the program's command line into the job's
// command-line arguments and the host's own options ("--help", "--log-file <path>",
// "--log-level <n>", "--test-kind <fixture>", which are removed first), sets up the log
// writer, runs CFileScan::Process with the job factory and prints one outcome line.
class CSkerroHost
{
public:
    enum EExitCode
    {
        eExitFinished = 0,     // the phase ran; its outcome went to the job manager
        eExitFailed = 1,       // the phase could not be started, or failed before its report
        eExitUsage = 2,        // malformed host options
        eExitException = 3     // an unexpected exception reached the host
    };

    // Arguments without the program name; the exit code.
    static int Run(const std::vector<std::string>& arguments);
    static void PrintUsage();

private:
    static int RunPhase(const std::vector<std::string>& jobArguments, const std::string& strTestKind);
    static bool SetUpLog(const std::string& strLogFile, const std::string& strLogLevel);
};
