/*
 * Builds the scan content of an on-demand job from a text file of paths. LoadScanContent drives
 * the work: GetOnDemandDirectiveFile settles m_strDirectivePath, ProcessOnDemandDirectiveFile
 * reads that path and collects its lines in m_collector, and the collected lines then go into the
 * configuration's ScanContent. The order matters, because the reading step takes its path from the
 * member that the first step fills. The two remaining loaders keep system filters out of the
 * configuration.
 */
#include "Scan/CSubclientContentOnDemand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Scan/CDirectiveFile.h"

const char* const CSubclientContentOnDemand::kOverrideDirectiveFile = "OVERRIDE_DIRECTIVE_FILE";

CSubclientContentOnDemand::CSubclientContentOnDemand(const std::string& strAppId, int64_t llJobId)
    : CSubclientContent(strAppId, std::string(), CTimeStamp()), m_llJobId(llJobId)
{
}

CSubclientContentOnDemand::~CSubclientContentOnDemand() {}

std::string CSubclientContentOnDemand::OverrideDirectivePath() { return CAgentHome::Root() + "/" + kOverrideDirectiveFile; }

// Tests run from the outside in: the entry exists, its parent folders are trusted, the file has
// the right form, its owner is trusted. The first failed test decides, and false sends the caller
// to the job's own directive instead of failing the job.
bool CSubclientContentOnDemand::UseOverrideDirective()
{
    const std::string strPath = OverrideDirectivePath();
    struct stat status;
    // lstat looks at the entry itself, so a symbolic link counts as present even when its target
    // is gone, and goes on to the tests below. An entry that cannot be examined counts as no
    // override, without a log line.
    if (lstat(strPath.c_str(), &status) != 0)
        return false;
    std::string strReason;
    if (!CTrustedPath::CheckParentOf(strPath, strReason))
    {
        LOG(-1, "Override Directive File (%s) is refused: %s; the job's own directive is used", strPath.c_str(),
            strReason.c_str());
        return false;
    }
    CZuError error = CDirectiveFile::Validate(strPath, "Directive File = (%s) does not exist.",
                                              "Directive File = (%s) is not a regular file.");
    // The owner is judged only after Validate succeeded, so an earlier refusal keeps its own
    // reason in the log. The uid comes from the lstat above and is thus that of the entry, not of
    // a link's target.
    if (!error.IsError() && !CTrustedPath::IsTrustedOwner(status.st_uid))
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "it is owned by %s",
                                        CTrustedPath::Account(status.st_uid).c_str());
    if (error.IsError())
    {
        LOG(-1, "Override Directive File (%s) is refused: %s; the job's own directive is used", strPath.c_str(),
            error.AsString(eErrorOutputText).c_str());
        return false;
    }
    return true;
}

CZuError CSubclientContentOnDemand::GetOnDemandDirectiveFile()
{
    // Cleared first, so that a second call cannot fall back on the path an earlier one found.
    m_strDirectivePath.clear();
    if (UseOverrideDirective())
    {
        m_strDirectivePath = OverrideDirectivePath();
        LOG(0, "Override Directive File (%s) for OnDemandBackup's", m_strDirectivePath.c_str());
        return CZuError::Success();
    }
    CZuError error = CDirectiveFile::OfOnDemandJob(m_llJobId, kDirectivePathBuffer, m_strDirectivePath);
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(0, "Directive File (%s) for OnDemandBackup's", m_strDirectivePath.c_str());
    error = CDirectiveFile::Validate(m_strDirectivePath, "Directive File = (%s) does not exist.",
                                     "Directive File = (%s) is not a regular file.");
    // A directive file that is gone is said once, with the job it belongs to; the log keeps the
    // engine's words.
    if (FXErrorUtil::IsErrNo(error, ENOENT))
    {
        LOG(-1, "%s", error.AsString().c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "The directive file [%s] of job %lld does not exist",
                                       m_strDirectivePath.c_str(), (long long)m_llJobId)
            .Advise(EAdvice::eDirectiveNotSet, {std::to_string(m_llJobId)});
    }
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSubclientContentOnDemand::ProcessOnDemandDirectiveFile()
{
    std::string text;
    CZuError error = CDirectiveFile::Read(m_strDirectivePath, text);
    if (error.IsError())
    {
        SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kFileOpenFailed, &m_strDirectivePath));
        return error.Push(FXLOC);
    }
    LOG(0, "Process Directive File (%s) for OnDemandBackup", m_strDirectivePath.c_str());
    // Duplicates are found by exact text: "/a" and "/a/" are two different entries here.
    std::set<std::string> listed;
    size_t start = 0;
    // With the text "/a\n\n/b" (6 bytes), the passes start at 0, 3 and 4 and give "/a", an empty
    // line and "/b"; start is then 7 and the loop ends. The last line needs no line feed, and a
    // final line feed yields no extra empty line. A carriage return stays part of the path.
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Advanced before the checks below, because their continue would otherwise read the same
        // line forever.
        start = end + 1;
        // An empty line names nothing. Every other line is content: what it names is examined
        // by the scan, which records a path it cannot back up as a failure.
        if (line.empty())
            continue;
        // A path listed twice is backed up (or reported) once.
        if (!listed.insert(line).second)
        {
            LOG(0, "ContentFile = (%s) is listed more than once; it is taken once.", line.c_str());
            continue;
        }
        LOG(0, "Adding ContentFile = (%s) as content.", line.c_str());
        m_collector.putLine(line.c_str());
    }
    return CZuError::Success();
}

CZuError CSubclientContentOnDemand::LoadScanContent()
{
    QDDebugFunction trace(2, "CSubclientContentOnDemand::LoadScanContent", "%lld", (long long)m_llJobId);
    CZuError error = GetOnDemandDirectiveFile();
    if (error.IsError())
    {
        SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kFileOpenFailed, &m_strDirectivePath));
        return error.Push(FXLOC);
    }
    LOG(0, "Directive File (%s) for OnDemandBackup's", m_strDirectivePath.c_str());
    error = ProcessOnDemandDirectiveFile();
    if (error.IsError())
    {
        SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kFileOpenFailed, &m_strDirectivePath));
        return error.Push(FXLOC);
    }
    const std::list<std::string>& listFiles = m_collector.GetLines();
    // Reached with an empty list when the directive was readable but held no non-empty line. That
    // is reported as an error of its own, so an empty directive does not pass for a finished job.
    if (listFiles.empty())
    {
        SendPendingCauseAndEvent(EventError(FXLOC, FXEventId::kNothingToBackup));
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Nothing to backup, subclient=%s", m_strSubclientName.c_str());
    }
    LOG(0, "Adding to filtersTotContent ");
    // The group receives the paths as listed, before the loop below brings any into canonical
    // form. A failure here does not stop the job.
    FXErrorUtil::Ignore(ProcessFilterContent(PAIR_FILTER_CONTENT_LIST("SCDIRNAMES", listFiles)), FXLOC,
                        "the platform half keeps no filter content of on-demand jobs");
    for (const std::string& path : listFiles)
    {
        LOG(0, "Processing content (%s) for OnDemandBackup", path.c_str());
        // A listed regular file is content in its canonical form. Anything else (a missing path,
        // a relative one, a folder, a link) and a file whose form cannot be settled stays as
        // listed, so that the scan names it among its failures.
        struct stat status;
        // The order of the tests counts: path[0] needs a non-empty path, and st_mode is set only
        // once lstat succeeded. As lstat does not follow a final link, a link to a regular file is
        // no regular file here.
        const bool bFile = !path.empty() && path[0] == '/' && lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        error = bFile ? ParseScanContent(path) : CZuError::Success();
        if (error.IsError())
            LOG(-1, "ParseScanContent failed, Item=%s, error=%s", path.c_str(), error.AsString().c_str());
        // Both ways of missing the canonical form end here. For "data/x" bFile is false and error
        // is Success, so testing the error alone would drop the path; for a regular file that
        // ParseScanContent rejects, the error brings it here.
        if (!bFile || error.IsError())
            m_ptrConfiguration->ScanContent.push_back(path);
    }
    return CZuError::Success();
}

// Replaces the base class's loading with a plain success, so no system filter is loaded by this
// call.
CZuError CSubclientContentOnDemand::LoadSystemFilters()
{
    return CZuError::Success();
}

CZuError CSubclientContentOnDemand::LoadAndParseBlackListScanContent()
{
    CZuError error = CSubclientContent::LoadAndParseBlackListScanContent();
    if (error.IsError())
        return error.Push(FXLOC);
    // Cleared after the base call, since entries which that call puts among the system filters
    // would survive an earlier clearing.
    m_ptrConfiguration->SystemFilters.clear();
    return CZuError::Success();
}
