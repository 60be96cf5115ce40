/*
 * Runs one virtual-server scan from its options to an exit code and the text a person or calling
 * program reads. Run calls Scan, which takes a CFileScanHYV through creating its job and callback,
 * reading the options and processing, then asks it for three names; one CZuError carries the first
 * failure past the steps that remain. A failure is given a more fitting headline where one
 * applies, while a finished scan is summed up by reading its work files back. Run removes empty
 * folders only after Scan has returned and its scan object is gone.
 */
#include "Host/CHostVirtualServer.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXCodeLocation.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Host/CHostErrorLines.h"
#include "Host/CHostLeftOutSettings.h"
#include "Host/CHostMadeFolders.h"
#include "Host/CHostPhaseSummary.h"
#include "Host/CHostVirtualServerCheck.h"
#include "Host/CSkerroHost.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CFileScan.h"
#include "Scan/CPhaseWorkFiles.h"
#include "Scan/CPreviousStateNotUsed.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/VirtualServer/CFileScanHYV.h"
#include "Scan/VirtualServer/CScanJobCallbackHYV.h"
#include "Scan/VirtualServer/CScanJobHYV.h"

namespace
{
// What the scan wrote, counted from its work files in the results folder (its collect files are
// "<prefix>_HYVCollect<n>.qdf"), by the rule of every summary.
CScanPhaseSummary Summary(const std::shared_ptr<CCommandLineArguments>& ptrArgs, CFileScanHYV& scan,
                          const std::string& strResults, const timespec& start)
{
    // What is set before the counting survives the early return below: when the collect files
    // cannot be counted, the caller still gets the job id, level, failures and notices, only
    // without kindCounts.
    CScanPhaseSummary summary;
    int64_t llJobId = 0;
    if (CArguments::GetJobId(ptrArgs, llJobId).IsError())
        llJobId = 0;
    summary.llJobId = llJobId;
    std::string strLevel;
    if (!ptrArgs->GetOption("t", strLevel).IsError())
        summary.ullBackupLevel = std::strtoull(strLevel.c_str(), nullptr, 10);
    summary.strResultsFolder = strResults;
    // The start time is taken before the scan object exists, so that the files this run writes are
    // dated no earlier than it.
    CZuError error = CPhaseWorkFiles::List(strResults, start, summary.workFiles);
    // Tells of the listing alone: a count that fails further down leaves it true.
    summary.bWorkFilesListed = !error.IsError();
    // The failures as every scan's summary shows them, with the list when this run wrote it.
    if (scan.GetScanJobCallback())
        CFileScan::NoteFailures(*scan.GetScanJobCallback(), summary);
    CFileScan::KeepWrittenFailureList(summary);
    // An incremental whose earlier state is missing says so, as every scan's summary does.
    if (scan.GetScanJob())
        for (const CPreviousStateNotUsed& notice : scan.GetScanJob()->GetPreviousStateNotUsed())
            summary.previousStateNotUsed.push_back(notice);
    std::string strPrefix;
    CPhaseWorkFiles::SCollectCounts counts;
    // error still holds the listing's result here, so a failed listing skips the prefix and the
    // count, and the one log line below serves all three steps.
    if (!error.IsError())
        error = ptrArgs->GetOption("prefix", strPrefix);
    // With "-prefix abc" the files counted are those named from "abc_HYVCollect" on, such as
    // abc_HYVCollect1.qdf.
    if (!error.IsError())
        error = CPhaseWorkFiles::CountCollectFiles(strResults, summary.workFiles, {strPrefix + "_HYVCollect"}, {}, counts);
    // A failed count does not fail the scan: it is logged, and the exit code rests on the unread
    // items only.
    if (error.IsError())
    {
        LOG(0, "The work files of [%s] cannot be counted for the summary: %s", strResults.c_str(), error.AsString().c_str());
        return summary;
    }
    summary.bKindCountsOnly = true;
    summary.kindCounts.emplace_back("items to back up", std::to_string((long long)counts.llItems));
    summary.kindCounts.emplace_back("deleted items", std::to_string((long long)counts.llDeleted));
    // Folders above and within the scanned paths are told as one number: 3 above and 4 within give
    // 7.
    summary.kindCounts.emplace_back("ancestor folders",
                                    std::to_string((unsigned long long)(counts.ullAncestorsAbove + counts.ullAncestorsWithin)));
    return summary;
}
}  // namespace

// The host puts this text into its own help. What is accepted is decided by kOptions in
// CHostVirtualServerCheck.cpp, so a change to either has to be made in both.
const char* CHostVirtualServer::Usage()
{
    return "  --virtual-server            run the virtual-server file scan instead of a job's scan phase:\n"
           "                              -vm <instance> -cn <client> -a <application id> -j <job id> -t <level>\n"
           "                              [-r <seconds>] -directive <file of paths> -prefix <work-file prefix>\n"
           "                              (-t 1 full, 2 incremental, 4 differential; -cn and -a a defined client\n"
           "                              and its subclient); any other option is refused (exit code 2);\n"
           "                              prints the dir-change files (DirChangeFile= the earlier state the\n"
           "                              next incremental reads, which the caller makes from\n"
           "                              TempDirChangeFile= after its backup) and the subclient results folder,\n"
           "                              and on standard error a summary counted from its work files\n";
}

namespace
{
// The first paths the scan could not scan, each as "<path>: <cause>", then how many more there
// are, as the summary's failure sample names them.
std::vector<std::string> UnscannedPaths(CFileScanHYV& scan)
{
    std::vector<std::string> lines;
    // A scan that failed before its callback was made has noted no paths; the empty list makes
    // Scan print the error itself.
    if (!scan.GetScanJobCallback())
        return lines;
    // This summary is only a carrier: NoteFailures and KeepWrittenFailureList fill it in the same
    // order as for the printed summary, and FailureSample turns it into lines.
    CScanPhaseSummary summary;
    CFileScan::NoteFailures(*scan.GetScanJobCallback(), summary);
    CFileScan::KeepWrittenFailureList(summary);
    for (std::string line : CHostPhaseSummary::FailureSample(summary))
    {
        // The sample's indentation goes, since the lines are printed as causes. A line of blanks
        // gives npos, and erase then empties it.
        line.erase(0, line.find_first_not_of(' '));
        // The closing line loses its four leading characters: "... 5 more" becomes "5 more".
        lines.push_back(line.compare(0, 4, "... ") == 0 ? line.substr(4) : line);
    }
    return lines;
}

}  // namespace

// Makes the headline only; Scan adds the paths' own failures as further lines. The advice carries
// the file's name as its argument.
CZuError CHostVirtualServer::DirectivePathsNotScanned(const std::string& strDirective)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "None of the paths the directive file [%s] lists could be scanned",
                                   strDirective.c_str())
        .Advise(EAdvice::eDirectivePathsNotScanned, {strDirective});
}

CZuError CHostVirtualServer::EarlierStateDamaged(const CZuError& error)
{
    // The advice found in the error holds the damaged file in arguments[0] and the damage in
    // arguments[1]. Without both, or with an empty damage text, the answer is a success, which
    // tells Scan to print the error it already has.
    SAdvice damaged;
    if (!FXErrorUtil::FindAdvice(error, EAdvice::eImageDamaged, &damaged) || damaged.arguments.size() < 2 ||
        damaged.arguments[1].empty())
        return CZuError::Success();
    std::string cause = damaged.arguments[1];
    // The cause becomes a line of its own, so it gets a capital: "bad length" turns into "Bad
    // length". The cast is needed because toupper is undefined for a negative char.
    cause[0] = char(std::toupper(static_cast<unsigned char>(cause[0])));
    // The damage goes in through "%s", as a percent sign in it would otherwise be read as a
    // format. Push then lays the sentence naming the file over it as the headline.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "%s", cause.c_str())
        .Push(FXLOC, "The earlier state [%s] this scan compares with is damaged", damaged.arguments[0].c_str())
        .Advise(EAdvice::eEarlierStateDamaged, {damaged.arguments[0]});
}

int CHostVirtualServer::Run(const char* program, const std::vector<std::string>& jobArguments)
{
    const int nExitCode = Scan(program, jobArguments);
    // The scan leaves no empty folder it made for the job (one that failed none below the
    // subclient's results folder either), as every scan phase.
    std::shared_ptr<CCommandLineArguments> ptrArgs = std::make_shared<CCommandLineArguments>(jobArguments);
    int64_t llJobId = 0;
    std::string strApp;
    // The subclient is handed over for a failed scan only: exit code 1 with "-a 2:17" passes
    // "2:17", while 0 or 5 passes an empty string. Without a job id above 0 nothing is removed.
    if (!CArguments::GetJobId(ptrArgs, llJobId).IsError() && llJobId > 0)
        CHostMadeFolders::RemoveEmpty(llJobId, nExitCode == CSkerroHost::eExitFailed && !ptrArgs->GetOption("a", strApp).IsError()
                                                   ? strApp
                                                   : std::string());
    return nExitCode;
}

int CHostVirtualServer::Scan(const char* program, const std::vector<std::string>& jobArguments)
{
    std::shared_ptr<CCommandLineArguments> ptrArgs = std::make_shared<CCommandLineArguments>(jobArguments);
    // Two clocks are read: this one is compared with file times, the steady one measures the
    // duration and does not jump when the system time is set.
    const timespec start = CPhaseWorkFiles::Now();
    const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    CFileScanHYV scan;
    CZuError error = scan.CreateScanJob();
    if (!error.IsError())
        error = scan.CreateScanJobCallback();
    if (!error.IsError())
        error = scan.ProcessCommandLine(ptrArgs);
    if (!error.IsError())
        error = scan.Process();
    // The names are asked for only after Process succeeded. If one of them cannot be had, the
    // whole run counts as failed, so standard output carries all three or none.
    std::string strDirChange;
    std::string strTempDirChange;
    std::string strResults;
    if (!error.IsError())
        error = scan.GetDirchangeFileName(strDirChange);
    if (!error.IsError())
        error = scan.GetTempDirchangeFileName(strTempDirChange);
    if (!error.IsError())
        error = scan.GetSubclientJRPath(strResults);
    if (error.IsError())
    {
        LOG(-1, "Virtual-server file scan failed: %s", error.AsString().c_str());
        std::string strApp;
        (void)ptrArgs->GetOption("a", strApp);  // checked before the scan started
        std::string strClient;
        (void)ptrArgs->GetOption("cn", strClient);  // checked before the scan started
        // The paths come from the directive, not from the subclient's content: each path that
        // could not be scanned is a cause (the first few of them), as the failure list says it.
        std::string strDirective;
        const std::vector<std::string> unscanned = UnscannedPaths(scan);
        // The special headline needs all three: an error saying that no content was scanned, at
        // least one path with its cause, and the directive's name. Otherwise the general report
        // below is used.
        if (FXErrorUtil::FindAdvice(error, EAdvice::eNoContentScanned) && !unscanned.empty() &&
            !ptrArgs->GetOption("directive", strDirective).IsError())
        {
            const CZuError notScanned = DirectivePathsNotScanned(strDirective);
            std::vector<std::string> lines = CHostErrorLines::Lines(notScanned);
            // The headline's lines stay first, as the paths are to be read as its causes.
            lines.insert(lines.end(), unscanned.begin(), unscanned.end());
            CHostErrorLines::PrintLines(program, "virtual-server scan failed", lines, notScanned, strApp, strClient);
            CHostLeftOutSettings::WarnOfThoseRead(program);
            return CSkerroHost::eExitFailed;
        }
        // A success here means the error is no damaged earlier state, and the original error is
        // printed.
        const CZuError damaged = EarlierStateDamaged(error);
        CHostErrorLines::Print(program, "virtual-server scan failed", damaged.IsError() ? damaged : error, strApp, strClient);
        CHostLeftOutSettings::WarnOfThoseRead(program);
        return CSkerroHost::eExitFailed;
    }
    // Called on each way out of Scan, and only after the scan, because it warns of settings that
    // were read.
    CHostLeftOutSettings::WarnOfThoseRead(program);
    const CScanPhaseSummary summary = Summary(ptrArgs, scan, strResults, start);
    // Items that could not be read are a failure of the scan that finished, as in every scan.
    const bool bUnread = summary.bFailuresKnown && summary.ullFailures > 0;
    if (bUnread)
        std::printf("%s: virtual-server scan finished; some items could not be read (see the failures below)\n", program);
    else
        std::printf("%s: virtual-server scan finished\n", program);
    // The calling program picks these lines out by the name before "=", so the names are part of
    // the interface.
    std::printf("DirChangeFile=%s\n", strDirChange.c_str());
    std::printf("TempDirChangeFile=%s\n", strTempDirChange.c_str());
    std::printf("SubclientResultsFolder=%s\n", strResults.c_str());
    // Standard output may be buffered, and the summary goes to standard error: without the flush
    // the summary could come before these lines when both go to one place.
    std::fflush(stdout);
    // Taken after Summary, so the time told includes counting the work files.
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    CHostPhaseSummary::Print(program, summary, dSeconds, false);
    return bUnread ? CSkerroHost::eExitCompletedWithErrors : CSkerroHost::eExitFinished;
}
