#include "Host/CHostPhaseSummary.h"

#include <cstdio>
#include <cstdlib>

#include "Base/FXErrorUtil.h"
#include "Base/FXLineEscape.h"
#include "Host/CHostFailureSample.h"

namespace
{
// Label column of the value lines.
std::string Line(const char* label, const std::string& value)
{
    return FXErrorUtil::Format("  %-*s %s", int(CScanPhaseSummary::kLabelWidth), label, value.c_str());
}

std::string Count(long long value) { return std::to_string(value); }

// The failures the summary names from the failure list before it points to the rest.
const size_t kFailuresShown = 5;
// The mount points left out that the summary names before it counts the rest.
const size_t kMountsShown = 5;
}  // namespace

std::string CHostPhaseSummary::Failures(const CScanPhaseSummary& summary)
{
    std::string failures = Count((long long)summary.ullFailures);
    if (summary.ullFailureLines != 0 && !summary.strFailureList.empty())
    {
        if (summary.ullFailureLines == summary.ullFailures)
            failures += ", listed in " + summary.strFailureList;
        else
            failures += " (" + Count((long long)summary.ullFailureLines) + " listed in " + summary.strFailureList +
                        "; the error rules keep the others out of the count)";
    }
    else if (summary.ullFailures != 0)
    {
        // Counted, and told to the job manager as a count and cause codes, but the job kept no
        // list of them: what names them is the lines below, taken from what the phase met itself.
        const size_t nNamed = CHostFailureSample::Named(summary.firstFailureLines, kFailuresShown).size();
        if (nNamed == 0)
            failures += " (no failure list; the job counted them without naming them)";
        else if (nNamed >= summary.ullFailures)
            failures += " (no failure list; named below)";
        else
            failures += " (no failure list; the first " + Count((long long)nNamed) + " named below)";
    }
    return failures;
}

std::vector<std::string> CHostPhaseSummary::FailureSample(const CScanPhaseSummary& summary)
{
    std::vector<std::string> lines;
    if (summary.ullFailureLines == 0 || summary.strFailureList.empty())
    {
        // No list was put in place: the failures the phase met are named from memory.
        if (summary.ullFailures == 0)
            return lines;
        for (const std::string& failure : CHostFailureSample::Named(summary.firstFailureLines, kFailuresShown))
            lines.push_back("    " + failure);
        if (!lines.empty() && summary.ullFailures > lines.size())
            lines.push_back("    ... and " + Count((long long)(summary.ullFailures - lines.size())) + " more (see the log)");
        return lines;
    }
    for (const std::string& failure : CHostFailureSample::First(summary.strFailureList, kFailuresShown))
        lines.push_back("    " + failure);
    if (!lines.empty() && summary.ullFailureLines > lines.size())
        lines.push_back("    ... and " + Count((long long)(summary.ullFailureLines - lines.size())) + " more in " +
                        summary.strFailureList);
    return lines;
}

std::vector<std::string> CHostPhaseSummary::MountsNotScanned(const CScanPhaseSummary& summary)
{
    std::vector<std::string> lines;
    const std::vector<std::string>& mounts = summary.mountsNotScanned;
    if (mounts.empty())
        return lines;
    lines.push_back(Line("mounts skipped", Count((long long)mounts.size()) +
                                               " not scanned, as the job does not follow mount points: their files are "
                                               "in this backup only where a followed link leads to them, the others "
                                               "count as deleted against an earlier backup that had them"));
    for (size_t i = 0; i < mounts.size() && i < kMountsShown; ++i)
    {
        // A mount point is a name a user chose: escaped so that it cannot split the line.
        std::string line = "    ";
        FXLineEscape::Append(line, mounts[i]);
        lines.push_back(line);
    }
    if (mounts.size() > kMountsShown)
        lines.push_back("    ... and " + Count((long long)(mounts.size() - kMountsShown)) + " more (see the log)");
    return lines;
}

std::string CHostPhaseSummary::Folders(const CScanPhaseSummary& summary)
{
    std::string folders = Count((long long)summary.ullFolders);
    const uint64_t ullAbove = summary.ullAncestorFolders;
    const uint64_t ullWithin = summary.ullAncestorsWithin;
    if (!summary.bContentKnown && ullAbove + ullWithin != 0)
        folders += " (and " + Count((long long)(ullAbove + ullWithin)) + " listed as ancestors)";
    else if (ullWithin != 0)
        folders += " (and " + Count((long long)ullAbove) + " above the content and " + Count((long long)ullWithin) +
                   " within it, listed as ancestors)";
    else if (ullAbove != 0)
        folders += " (and " + Count((long long)ullAbove) + " above the content, listed as ancestors)";
    return folders;
}

std::vector<std::string> CHostPhaseSummary::WorkFileLines(const CScanPhaseSummary& summary)
{
    std::vector<std::string> lines;
    if (!summary.bWorkFilesListed || summary.strResultsFolder.empty() || summary.bResultsFolderRemoved)
        return lines;
    if (summary.workFiles.empty())
        lines.push_back(Line("work files", "none written"));
    for (const CScanPhaseSummary::SWorkFile& file : summary.workFiles)
    {
        if (file.bBinary)
            lines.push_back(Line("work file", file.strName + " (" + Count((long long)file.ullBytes) + " bytes)"));
        else
            lines.push_back(Line("work file", file.strName + " (" + Count((long long)file.ullLines) +
                                                  (file.ullLines == 1 ? " line)" : " lines)")));
    }
    return lines;
}

std::string CHostPhaseSummary::LevelName(uint64_t ullLevel)
{
    switch (ullLevel)
    {
    case 0: return "scan";
    case 1: return "full scan";
    case 2: return "incremental scan";
    case 4: return "differential scan";
    default: return "level " + std::to_string(ullLevel) + " scan";
    }
}

std::string CHostPhaseSummary::Bytes(uint64_t ullBytes)
{
    std::string text = std::to_string(ullBytes) + (ullBytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double value = double(ullBytes);
    int unit = -1;
    while (value >= 1024.0 && unit < 4)
    {
        value /= 1024.0;
        ++unit;
    }
    if (unit >= 0)
        text += FXErrorUtil::Format(" (%.1f %s)", value, units[unit]);
    return text;
}

std::vector<std::string> CHostPhaseSummary::DeleteJobLines(const CScanPhaseSummary& summary)
{
    std::vector<std::string> lines;
    const CScanPhaseSummary::SDeleted& deleted = summary.deleted;
    if (!deleted.bCounted)
    {
        lines.push_back(Line("files deleted", "none (the job stopped before deleting)"));
        return lines;
    }
    // A rerun of a job checks what an earlier attempt left: its checked and kept files are this
    // attempt's, its deleted files the job's (this attempt's and the earlier ones').
    lines.push_back(Line("files checked", Count(deleted.llChecked) + (deleted.llDeletedEarlier != 0 ? " (in this attempt)" : "")));
    std::string text = Count(deleted.llDeleted);
    if (deleted.llDeletedEarlier != 0)
        text += " (" + Count(deleted.llDeletedEarlier) + " of them by an earlier attempt of the job)";
    lines.push_back(Line("files deleted", text));
    lines.push_back(Line("bytes freed", Bytes(deleted.ullBytesFreed)));
    int64_t llKept = 0;
    std::string reasons;
    for (const auto& reason : deleted.kept)
    {
        llKept += reason.second;
        reasons += (reasons.empty() ? ": " : ", ") + Count(reason.second) + " " + reason.first;
    }
    lines.push_back(Line("files kept", Count(llKept) + reasons));
    const uint64_t ullUnread = summary.bFailuresKnown ? summary.ullFailures : 0;
    text = Count(deleted.llFailed + (long long)ullUnread);
    std::string parts;
    if (deleted.llFailed != 0)
        parts = Count(deleted.llFailed) + " could not be deleted (the first: " + deleted.strFirstFailure + ")";
    if (ullUnread != 0)
    {
        parts += (parts.empty() ? "" : "; ") + Count((long long)ullUnread) + " could not be read";
        if (!summary.strFailureList.empty())
            parts += " (listed in " + summary.strFailureList + ")";
    }
    if (!parts.empty())
        text += ": " + parts;
    lines.push_back(Line("failures", text));
    return lines;
}

std::vector<std::string> CHostPhaseSummary::Lines(const char* program, const CScanPhaseSummary& summary,
                                                  double dSeconds, bool bFailed)
{
    std::vector<std::string> lines;
    if (summary.llJobId == 0)
        return lines;
    if (summary.deleted.bDeleteJob)
    {
        lines.push_back(FXErrorUtil::Format("%s: summary of job %lld (archive-and-delete job%s)", program,
                                            (long long)summary.llJobId, bFailed ? ", failed" : ""));
        for (const std::string& line : DeleteJobLines(summary))
            lines.push_back(line);
        lines.push_back(Line("elapsed", FXErrorUtil::Format("%.2f s", dSeconds)));
        if (!summary.deleted.strLogFolder.empty())
            lines.push_back(Line("delete logs", summary.deleted.strLogFolder + " (" + Count(summary.deleted.nLogs) +
                                                    (summary.deleted.nLogs == 1 ? " log)" : " logs)")));
        return lines;
    }
    lines.push_back(FXErrorUtil::Format("%s: summary of job %lld (%s%s)", program, (long long)summary.llJobId,
                                        summary.strKind.empty() ? LevelName(summary.ullBackupLevel).c_str()
                                                                : summary.strKind.c_str(),
                                        bFailed ? ", failed" : ""));
    if (bFailed)
        lines.push_back(Line("items to back up", "none: the phase failed"));
    else if (summary.bCounted && !summary.bKindCountsOnly)
    {
        lines.push_back(Line("items to back up", Count(summary.llItems)));
        lines.push_back(Line("deleted items", Count(summary.llDeleted)));
        lines.push_back(Line("folders", Folders(summary)));
        lines.push_back(Line("bytes", Bytes(summary.ullBytes)));
    }
    else if (summary.kindCounts.empty())
        lines.push_back(Line("items to back up", "not counted"));
    if (!bFailed)
        for (const auto& count : summary.kindCounts)
            lines.push_back(Line(count.first.c_str(), count.first == "bytes" ? Bytes(std::strtoull(count.second.c_str(), nullptr, 10))
                                                                            : count.second));
    if (summary.bWithoutReferenceTime && !bFailed)
        lines.push_back(Line("reference time", "none given (-r): every item of the content was collected"));
    // A failed phase hands nothing on: what it left out counts against no later job.
    if (!bFailed)
        for (const std::string& line : MountsNotScanned(summary))
            lines.push_back(line);
    // A failed phase that counted no unreadable item failed for the cause said above it: a count
    // of none would say that nothing failed.
    const bool bNoneCountedOfAFailedPhase = bFailed && summary.ullFailures == 0 && summary.ullFailureLines == 0;
    if (summary.bFailuresKnown && !bNoneCountedOfAFailedPhase)
    {
        lines.push_back(Line("failures", Failures(summary)));
        for (const std::string& line : FailureSample(summary))
            lines.push_back(line);
    }
    if (summary.nStreams >= 0)
        lines.push_back(Line("streams", Count(summary.nStreams)));
    // Said also of a failed phase, which counted nothing: what is wrong with the state, and what to do.
    for (const CPreviousStateNotUsed& notice : summary.previousStateNotUsed)
        lines.push_back(Line("earlier state", notice.Text(bFailed)));
    lines.push_back(Line("elapsed", FXErrorUtil::Format("%.2f s", dSeconds)));
    if (summary.bResultsFolderRemoved)
        lines.push_back(Line("results folder", "none left: the run wrote nothing in the folder it made, " +
                                                   summary.strResultsFolder + ", and removed it"));
    else if (!summary.strResultsFolder.empty())
        lines.push_back(Line("results folder", summary.strResultsFolder));
    for (const std::string& line : WorkFileLines(summary))
        lines.push_back(line);
    if (!summary.strNextIncremental.empty() && !bFailed)
        lines.push_back(Line("next incremental", summary.strNextIncremental));
    return lines;
}

void CHostPhaseSummary::Print(const char* program, const CScanPhaseSummary& summary, double dSeconds, bool bFailed)
{
    for (const std::string& line : Lines(program, summary, dSeconds, bFailed))
        std::fprintf(stderr, "%s\n", line.c_str());
}
