/*
 * Gives the dir-change tests their shared tools: capture of pending causes, reset of process-wide
 * state, a comparison callback that can be told to refuse, and reading and writing of image files.
 * Images pass through one function for their closing line, so WriteImage produces the line that
 * ImageLines later recomputes and compares. The guards swap global instances in their constructors
 * and undo that in their destructors, so they have to be alive before the code under test runs.
 * Failed index look-ups are reported as non-fatal test failures and then read as "not held".
 */
#include "dirchange/DirChangeTestSupport.h"

#include <algorithm>
#include <fstream>
#include <cstdlib>

#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "support/CTempAgentHome.h"
#include "Scan/IncrementalDirChange.h"

namespace dirchangetest
{
// Drops the job id and keeps the error, under the mutex Causes also takes, so another thread may
// raise a cause while the test reads.
void CCauseSink::SetPendingCause(const CZuError& error, int64_t)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_causes.push_back(error);
}

// Formats a fresh list at each call, so later causes need another call. An event 0x11000028 whose
// first argument is /h/DCTmp.qdf gives "0x11000028 /h/DCTmp.qdf"; an error without arguments
// leaves a trailing space after the number.
std::vector<std::string> CCauseSink::Causes() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::string> causes;
    for (const CZuError& cause : m_causes)
    {
        // Held in a named local because the c_str() pointer below must stay valid until Format has
        // returned.
        std::vector<std::string> arguments = FXErrorUtil::GetArguments(cause);
        causes.push_back(FXErrorUtil::Format("0x%X %s", FXErrorUtil::GetEventMessage(cause),
                                             arguments.empty() ? "" : arguments[0].c_str()));
    }
    return causes;
}

// The earlier instance is read in the initializer list, before the body replaces it; the other way
// round the guard would restore its own sink.
CSinkGuard::CSinkGuard() : sink(std::make_shared<CCauseSink>()), m_previous(ISendEventInterface::GetInstance())
{
    ISendEventInterface::SetInstance(sink);
}

CSinkGuard::~CSinkGuard()
{
    ISendEventInterface::SetInstance(m_previous);
}

// The result of Close is ignored so that an error left by an earlier test cannot fail the one now
// starting.
CIndexReset::CIndexReset()
{
    IncrementalDirChange::SetIndex(nullptr);
    FXErrorUtil::Ignore(IncrementalDirChange::Close(), FXLOC,
                        "an index an earlier test left open is only dropped; its image is not looked at");
}

CIndexReset::~CIndexReset()
{
    IncrementalDirChange::SetIndex(nullptr);
    FXErrorUtil::Ignore(IncrementalDirChange::Close(), FXLOC,
                        "the test is over; an index it left open is only dropped, its image is not looked at");
    // The switch is static and outlives the test. One set before Init is kept by that Init, so a
    // leftover would change the records of the next test.
    IncrementalDirChange::SetACLOnlyBackupEnabled(false);
}

// The event is recorded before an error is chosen, so a refused path still shows in events. failAt
// is checked ahead of noDecision, so a listed path answers access denied even when both apply.
CZuError CRecordingCompare::Answer(const std::string& event, const std::string& strPath, const FVBasePtr& ptrInfo)
{
    events.push_back(event + " " + strPath);
    // Folder events add nothing to infos, so the two lists don't share positions: after "1D /d"
    // and "1F /d/a", the file's information is infos[0] but its event is events[1].
    if (event[1] == 'F')
        infos.push_back(ptrInfo);
    if (std::find(failAt.begin(), failAt.end(), strPath) != failAt.end())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "refused [%s]", strPath.c_str());
    if (noDecision)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
    return CZuError::Success();
}

CZuError CRecordingCompare::OnInIndex1(const std::string& strPath, CPathCacheNode& node)
{
    return Answer("1D", strPath, node.GetData() ? node.GetData()->m_ptrItemInfo : FVBasePtr());
}

// Bypasses Answer: the question leaves no event and failAt has no effect on it. The match is on
// the whole path, so listing "/d" does not ask for "/d/e".
CZuError CRecordingCompare::OnInIndex1RecurseIntoDeletedFolder(const std::string& strPath, CPathCacheNode&, bool& bRecurse)
{
    bRecurse = std::find(recurseInto.begin(), recurseInto.end(), strPath) != recurseInto.end();
    return noDecision ? FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported) : CZuError::Success();
}

CZuError CRecordingCompare::OnInIndex1(const std::string& strPath, const std::string&, const std::string&, FVBasePtr ptrInfo)
{
    return Answer("1F", strPath, ptrInfo);
}

CZuError CRecordingCompare::OnInIndex2(const std::string& strPath, CPathCacheNode& node)
{
    return Answer("2D", strPath, node.GetData() ? node.GetData()->m_ptrItemInfo : FVBasePtr());
}

CZuError CRecordingCompare::OnInIndex2(const std::string& strPath, const std::string&, const std::string&, FVBasePtr ptrInfo)
{
    return Answer("2F", strPath, ptrInfo);
}

CZuError CRecordingCompare::OnInBothIndexes(const std::string& strPath, CPathCacheNode&, CPathCacheNode& node2)
{
    return Answer("BD", strPath, node2.GetData() ? node2.GetData()->m_ptrItemInfo : FVBasePtr());
}

CZuError CRecordingCompare::OnInBothIndexes(const std::string& strPath, const std::string&, const std::string&, FVBasePtr,
                                            FVBasePtr ptrInfo2)
{
    return Answer("BF", strPath, ptrInfo2);
}

// Fields not set here stay zero. Both times get the same value and folders get size 10 too, which
// tests of records carrying times and sizes count on.
CItemPtr MakeItem(const std::string& path, bool folder, int64_t llChangeTime)
{
    CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), path);
    struct stat status = {};
    status.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    status.st_ctim.tv_sec = llChangeTime;
    status.st_mtim.tv_sec = llChangeTime;
    status.st_size = 10;
    ptrItem->SetStatData(status);
    return ptrItem;
}

// Takes job id and subclient out of the closing line, then rebuilds that line from the records and
// compares. For "#end 2 11 abc sub" the search from 5 finds the blanks at 6 and 9, giving job 11,
// and the one at 13, giving "sub". A mismatch is non-fatal and the records are still returned;
// with no lines at all, pllJobId is left untouched.
std::vector<std::string> ImageLines(const std::string& path, int64_t* pllJobId)
{
    std::vector<std::string> lines = ReadLines(path);
    if (lines.empty())
    {
        ADD_FAILURE() << "no image in " << path;
        return lines;
    }
    const std::string closing = lines.back();
    lines.pop_back();
    // "#end <records> <job id> <checksum>[ <subclient>]": the job id and the subclient are
    // whatever the writer gave.
    const size_t idStart = closing.find(' ', 5);
    // A failed search is passed on as npos, since npos + 1 wraps to 0 and would restart the search
    // at the front of the line.
    const size_t idEnd = idStart == std::string::npos ? idStart : closing.find(' ', idStart + 1);
    const int64_t llJobId =
        idEnd == std::string::npos ? -1 : std::atoll(closing.substr(idStart + 1, idEnd - idStart - 1).c_str());
    const size_t subclientStart = idEnd == std::string::npos ? idEnd : closing.find(' ', idEnd + 1);
    const std::string subclient = subclientStart == std::string::npos ? std::string() : closing.substr(subclientStart + 1);
    // ClosingLineOf ends its text with a line feed, which ReadLines has cut from the line read.
    EXPECT_EQ(ClosingLineOf(lines, llJobId, subclient), closing + "\n") << path;
    if (pllJobId)
        *pllJobId = llJobId;
    return lines;
}

// "a//./b/.." becomes "/a/._/b/.._", and an empty path or "/" becomes "/". Dots are renamed, not
// resolved, so ".." never removes the component before it.
std::string Canonical(const std::string& path)
{
    std::string out;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string name = path.substr(start, end - start);
        if (name == "." || name == "..")
            name += "_";
        if (!name.empty())
            out += "/" + name;
        start = end + 1;
    }
    return out.empty() ? "/" : out;
}

std::string ClosingLineOf(const std::vector<std::string>& records, int64_t llJobId, const std::string& strSubclient)
{
    CPathCacheImageChecksum checksum;
    for (const std::string& line : records)
        checksum.AddLine(line);
    return CPathCacheSortedFile::ClosingLine(records.size(), llJobId, checksum, strSubclient);
}

// Empty lines and lines starting with '#' are written but left out of the count and checksum. The
// closing line is appended directly, so a last record without "\n" would run into it.
void WriteImage(const std::string& path, const std::string& records, int64_t llJobId, const std::string& strSubclient)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < records.size())
    {
        size_t end = records.find('\n', start);
        if (end == std::string::npos)
            end = records.size();
        if (end > start && records[start] != '#')
            lines.push_back(records.substr(start, end - start));
        start = end + 1;
    }
    CTempAgentHome::WriteFile(path, records + ClosingLineOf(lines, llJobId, strSubclient));
}

namespace
{
// An error counts as not found even if bFound was set. The expectation is non-fatal, so the
// calling test goes on.
bool Answer(const CZuError& error, bool bFound, const std::string& path)
{
    EXPECT_FALSE(error.IsError()) << path << ": " << error.AsString();
    return !error.IsError() && bFound;
}
}  // namespace

bool HasCurrent(const CPathCacheFlatFileIndex& index, const std::string& path, int nKind)
{
    bool bFound = false;
    // The look-up is a statement of its own because bFound is passed to Answer by value: nested in
    // one call, it could be copied before FindItem had set it.
    CZuError error = index.FindItem(path, nKind, bFound);
    return Answer(error, bFound, path);
}

bool FindPrevious(const CPathCacheFlatFileIndex& index, const std::string& path, int nKind,
                  std::shared_ptr<CPathCacheScanData>& ptrData)
{
    bool bFound = false;
    CZuError error = index.FindPreviousItem(path, nKind, ptrData, bFound);
    return Answer(error, bFound, path);
}

bool FindPreviousFolder(const CPathCacheFlatFileIndex& index, const std::string& path, CDirChangeItemIdentity& identity)
{
    bool bFound = false;
    CZuError error = index.FindPreviousFolder(path, identity, bFound);
    return Answer(error, bFound, path);
}

bool FindPreviousFile(const CPathCacheFlatFileIndex& index, const std::string& path, CDirChangeItemIdentity& identity)
{
    bool bFound = false;
    CZuError error = index.FindPreviousFile(path, identity, bFound);
    return Answer(error, bFound, path);
}
}  // namespace dirchangetest
