/*
 * Carries seven job values between members and a small XML document. Loading takes the text held
 * by the running job if there is one, otherwise the file, checks all values in locals and assigns
 * the members only when each has passed. Saving rebuilds the document from the members and hands
 * the finished text to CStateFileSet, which decides when it reaches the disk. Both directions use
 * the same element names, so a value added to one has to be added to the other.
 */
#include "Platform/TrueUp/TrueUpStateManager.h"

#include <cerrno>
#include <climits>

#include "Base/CLogWriter.h"
#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"

namespace
{
// These names are the file format: after a rename, LoadStateFromDoc would refuse files saved under
// the old name.
const char* const kRoot = "TrueUpState";
const char* const kJobId = "JobId";
const char* const kLastSuccessfulJobId = "LastSuccessfulJobId";
const char* const kJobType = "JobType";
const char* const kRefTime = "RefTime";
const char* const kDCReady = "TrueUpDCReadyForScan";
const char* const kQueryIndex = "QueryIndexSet";
const char* const kLaptop = "LaptopBackup";

// Accepts "1" and "0" besides the words SaveStatetoDoc writes. The comparison is exact, so "True"
// is refused, and value is then left alone.
bool ParseFlag(const std::string& text, bool& value)
{
    if (text == "true" || text == "1")
        value = true;
    else if (text == "false" || text == "0")
        value = false;
    else
        return false;
    return true;
}

// The text of the root's only child element of that name; false when missing or repeated.
bool ValueText(const CZuXNode& root, const char* name, std::string& text)
{
    std::vector<CZuXNode> nodes = root.GetChildNodes(name);
    // A repeated element is refused like a missing one, because nothing tells which of the two
    // would count.
    if (nodes.size() != 1)
        return false;
    text = nodes[0].GetText();
    return true;
}

CZuError AppendValue(CZuXNode& root, const char* name, const std::string& text)
{
    CZuXNode node(root.AppendNode(name));
    if (!node.Exists())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Cannot add [%s] to the true-up state", name);
    return node.SetText(text);
}
} // namespace

TrueUpStateManager::TrueUpStateManager()
    : m_llJobId(0),
      m_llLastSuccessfulJobId(0),
      m_nJobType(0),
      m_ullRefTime(0),
      m_bTrueUpDCReadyForScan(false),
      m_bQueryIndexSet(false),
      m_bLaptopBackup(false)
{
}

// The query-index flag is no parameter and starts as false; a caller that wants it saved as true
// must call SetQueryIndexSet first.
TrueUpStateManager::TrueUpStateManager(int64_t llJobId, int64_t llLastSuccessfulJobId, int32_t nJobType,
                                       uint64_t ullRefTime, bool bTrueUpDCReadyForScan, bool bLaptopBackup)
    : m_llJobId(llJobId),
      m_llLastSuccessfulJobId(llLastSuccessfulJobId),
      m_nJobType(nJobType),
      m_ullRefTime(ullRefTime),
      m_bTrueUpDCReadyForScan(bTrueUpDCReadyForScan),
      m_bQueryIndexSet(false),
      m_bLaptopBackup(bLaptopBackup)
{
}

TrueUpStateManager::~TrueUpStateManager() {}

// The document itself may be left changed by a refused load, but the values behind the getters are
// not. SaveStatetoDoc clears the document before using it, so such remains do not reach a saved
// state.
CZuError TrueUpStateManager::LoadStateFromDoc(const std::string& strPath)
{
    // What this job saved and has not yet written (CStateFileSet) is the state it reads back.
    std::string strHeld;
    CZuError error = CStateFileSet::Read(strPath, strHeld) ? m_doc.LoadFromString(strHeld) : m_doc.LoadFromFile(strPath);
    // This case must be tested before the general one below, which replaces the error with
    // kInvalidData and would hide from IsMissing that there is simply no file.
    if (IsMissing(error))
        return error.Push(FXLOC, "Cannot load the true-up state [%s]", strPath.c_str());
    if (error.IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The true-up state file [%s] is incomplete or damaged: %s", strPath.c_str(),
                                       error.AsString(eErrorOutputText).c_str());
    CZuXNode root = m_doc.GetRoot();
    if (!root.Exists() || root.GetName() != kRoot)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The true-up state file [%s] is incomplete or damaged: it has no element %s",
                                       strPath.c_str(), kRoot);

    std::string jobId, lastJobId, jobType, refTime, dcReady, queryIndex, laptop;
    int64_t llJobId = 0, llLastJobId = 0, llJobType = 0;
    uint64_t ullRefTime = 0;
    bool bDCReady = false, bQueryIndex = false, bLaptop = false;
    // The chain stops at the first value that fails, so the error can say only that something is
    // missing or repeated, not which element.
    const bool bComplete = ValueText(root, kJobId, jobId) && ValueText(root, kLastSuccessfulJobId, lastJobId) &&
                           ValueText(root, kJobType, jobType) && ValueText(root, kRefTime, refTime) &&
                           ValueText(root, kDCReady, dcReady) && ValueText(root, kQueryIndex, queryIndex) &&
                           ValueText(root, kLaptop, laptop);
    if (!bComplete)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The true-up state file [%s] is incomplete or damaged: it lacks a value or repeats one",
                                       strPath.c_str());
    // The job type is parsed as 64 bits and then held to the 32-bit range: 2147483648 parses but
    // is refused, since the cast below would turn it into another number.
    if (!FXString::ParseSignedDecimal(jobId, llJobId) || !FXString::ParseSignedDecimal(lastJobId, llLastJobId) ||
        !FXString::ParseSignedDecimal(jobType, llJobType) || llJobType < INT32_MIN || llJobType > INT32_MAX ||
        !FXString::ParseDecimal(refTime, ullRefTime) || !ParseFlag(dcReady, bDCReady) ||
        !ParseFlag(queryIndex, bQueryIndex) || !ParseFlag(laptop, bLaptop))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The true-up state file [%s] is incomplete or damaged: it holds a malformed value",
                                       strPath.c_str());

    // Nothing from here on can fail, so the members change all together or not at all.
    m_llJobId = llJobId;
    m_llLastSuccessfulJobId = llLastJobId;
    m_nJobType = int32_t(llJobType);
    m_ullRefTime = ullRefTime;
    m_bTrueUpDCReadyForScan = bDCReady;
    m_bQueryIndexSet = bQueryIndex;
    m_bLaptopBackup = bLaptop;
    return CZuError::Success();
}

// Callers test the error after LoadStateFromDoc has pushed its own context onto it, so this relies
// on the errno staying readable through Push.
bool TrueUpStateManager::IsMissing(const CZuError& error) { return FXErrorUtil::IsErrNo(error, ENOENT); }

CZuError TrueUpStateManager::SaveStatetoDoc(const std::string& strPath)
{
    // Without this, a save after a load or after another save would add a second root to the old
    // content.
    m_doc.Clear();
    CZuXNode root(m_doc.AppendNode(kRoot));
    if (!root.Exists())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Cannot build the true-up state");
    // The order affects only how the file looks; loading finds each value by its name.
    const std::pair<const char*, std::string> values[] = {
        {kJobId, std::to_string(m_llJobId)},
        {kLastSuccessfulJobId, std::to_string(m_llLastSuccessfulJobId)},
        {kJobType, std::to_string(m_nJobType)},
        {kRefTime, std::to_string(m_ullRefTime)},
        {kDCReady, m_bTrueUpDCReadyForScan ? "true" : "false"},
        {kQueryIndex, m_bQueryIndexSet ? "true" : "false"},
        {kLaptop, m_bLaptopBackup ? "true" : "false"}};
    for (const auto& value : values)
    {
        CZuError error = AppendValue(root, value.first, value.second);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // Within a job the state is written with the job's other state files once the walk is over.
    std::string strText;
    CZuError error = m_doc.SaveAsString(strText, BZuXFormat(BZuXFormat::FORMAT_PRETTY | BZuXFormat::FORMAT_NEWLINE_AT_END));
    // The text is handed over only when it was produced completely, so a failed conversion does
    // not replace the earlier state.
    if (!error.IsError())
        error = CStateFileSet::Write(strPath, strText, 0640);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot save the true-up state [%s]", strPath.c_str());
    // Within a job the file is on the disk only once the job's state files are committed.
    LOG(3, "%s true-up state [%s]: job %lld, type %d, reference time %llu, DC ready %d, query index %d, laptop %d",
        CStateFileSet::IsOpen() ? "Held" : "Saved", strPath.c_str(), (long long)m_llJobId, m_nJobType, (unsigned long long)m_ullRefTime,
        m_bTrueUpDCReadyForScan ? 1 : 0, m_bQueryIndexSet ? 1 : 0, m_bLaptopBackup ? 1 : 0);
    return CZuError::Success();
}
