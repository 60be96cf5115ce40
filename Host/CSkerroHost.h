#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/JobManager/CJobRunLock.h"

class CFileScan;
class CScanJobFactory;

// The host side of the scan phase: turns the program's command line into the job's
// command-line arguments and the host's own options (tokens starting with "--", removed
// first), sets up the log writer, checks the job options the host reads as numbers, runs
// CFileScan::Process with the job factory and prints the outcome: one line on standard output
// for a phase whose outcome was sent, the error and its causes (one line each) on standard
// error otherwise. The exit code says how the job ended (EExitCode; "skerro --help" lists them).
//
// One run at a time per job id: before its first call to the job manager the host takes the
// job's run lock (CJobRunLock) and holds it until the process ends; a second run of a job that is
// running is refused (eExitJobRunning) before it reports anything for the job. SIGINT and SIGTERM
// raise the job's quit flag (CJobInterrupt): the phase stops, tells the job manager that it failed
// ("interrupted by signal N"), the summary is printed and the exit code is 128 + N; further
// signals do not cut that short, and the shutdown is bounded (CJobInterrupt::kShutdownSeconds).
//
// The product program skerro uses this class as it is. A derived host may add host options of
// its own and build another job factory (the test host skerro-test adds "--test-kind").
class CSkerroHost
{
public:
    enum EExitCode
    {
        eExitFinished = 0,            // the job succeeded (its success went to the job manager), or --help
        eExitFailed = 1,              // not started, refused, or failed before its outcome could be sent
        eExitUsage = 2,               // command-line mistake: a missing or malformed option, host or job
        eExitException = 3,           // an unexpected exception reached the host
        eExitPhaseFailed = 4,         // the phase ran and failed; its failure went to the job manager
        eExitCompletedWithErrors = 5, // the phase succeeded, but items could not be read (or it completed with errors)
        eExitJobRunning = 6,          // another run of the same job id is running; nothing was reported
        eExitToldToQuit = 7,          // the job manager told the job to quit; it stopped and sent no outcome
        eExitSignalBase = 128         // + N: interrupted by signal N (SIGINT, SIGTERM); its failure was sent
    };

    CSkerroHost();
    virtual ~CSkerroHost();

    // Arguments without the program name; the exit code.
    int Run(const std::vector<std::string>& arguments);
    // The usage: options by group, job kinds with examples, host options and exit codes.
    void PrintUsage(FILE* out) const;

protected:
    virtual const char* ProgramName() const;
    // Host options of a derived host ("--name <value>"); false for a name it does not know.
    virtual bool SetHostOption(const std::string& strName, const std::string& strValue);
    virtual bool IsHostOption(const std::string& strName) const;
    // Usage lines of those options (each ending in a line feed).
    virtual std::string HostOptionsUsage() const;
    // The job factory of the phase. An error means the host's own input cannot be used: it is
    // printed and the host exits with eExitUsage.
    virtual CZuError MakeFactory(const std::string& strInstance, std::shared_ptr<CScanJobFactory>& ptrFactory);

private:
    int RunPhase(const std::vector<std::string>& jobArguments);
    // Takes the run lock of the job the command line names (nothing without a valid "-j": the
    // command-line check refuses it); false with the message printed and the exit code set.
    bool TakeRunLock(const std::vector<std::string>& jobArguments, int& nExitCode);
    // What the person learns of a phase a signal stopped, and the job manager when the phase
    // could not tell it; the exit code 128 + N.
    int ReportInterruption(const CFileScan& scan, const std::vector<std::string>& jobArguments, bool bReportsNothing) const;
    // Sets the log's level and opens its file (a file that cannot be written is said once, and the
    // run goes on without a log). Only for a command line known good: a mistake makes no log.
    void SetUpLog(const std::string& strLogFile, int nLevel);
    // The log of a run that ends on a mistake of its command line: nothing is made or written.
    static void DropLog();
    // Whether the word is an option of the program (a job's, or the host's own): never the value
    // of a host option, which was then left out.
    bool IsProgramOption(const std::string& word) const;
    // The once-only line of a log file that cannot be opened or written, with the cause.
    static void SayLogNotWritten(const char* program, const std::string& strPath, const CZuError& cause);
    // The job the command line names (a valid -j above 0), whose job manager a failure is told
    // to; 0 when it names none.
    static int64_t JobIdOf(const std::vector<std::string>& jobArguments);
    // Says on standard error why the job manager of the job the command line names was not told,
    // and what to do, but for the advice already given (`said`).
    void TellNotPossible(const std::vector<std::string>& jobArguments, const CZuError& cause,
                         const std::vector<std::string>& said = {}) const;
    // Says on standard error that the job manager of the job could not be told either, after the
    // cause that kept it from being told was said.
    static void SayNotToldEither(int64_t llJobId);
    // The command line the job-manager journal's run header keeps: the host's options as given,
    // the job's as CJobCommandLineOptions::ForTheRecord keeps them.
    void RecordCommandLine(const std::vector<std::string>& arguments, const std::vector<bool>& isJobArgument,
                           const std::vector<std::string>& jobArguments) const;
    // Sends a failure that happened before the phase could report to the job manager of the job
    // the command line names, and says on standard error whether it was told. The failure was said
    // before, with what to do: neither is said again (a job manager the failure says cannot be
    // reached is not told for the same cause).
    void TellJobManager(const std::vector<std::string>& jobArguments, const CZuError& error) const;
    // What the phase told the job manager, or why nothing could be told; the exit code.
    int ReportOutcome(const CFileScan& scan, const CZuError& error, const std::vector<std::string>& jobArguments) const;
    // Why the outcome could not be sent: the failure the job reported (none when it did not
    // fail) with its causes, then the job manager's answer, and what to do about both.
    void SayOutcomeNotSent(const CZuError& failure, const CZuError& notSent, const std::vector<std::string>& jobArguments) const;
    void PrintRefusal(const CZuError& error, const std::vector<std::string>& jobArguments) const;

    CJobRunLock m_runLock;

    CSkerroHost(const CSkerroHost&) = delete;
    CSkerroHost& operator=(const CSkerroHost&) = delete;
};
