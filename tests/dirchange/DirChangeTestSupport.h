#pragma once
#include "support/CTempAgentHome.h"
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CDirChangeItemIdentity.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"

namespace dirchangetest
{
// Records the pending causes raised while it is installed (Install/Remove or the guard below).
class CCauseSink : public ISendEventInterface
{
public:
    void SendEvent(const CZuError&, int, int64_t, int) override {}
    void SendInfoEvent(const CZuError&, int64_t, int) override {}
    void SendMinorEvent(const CZuError&, int64_t, int) override {}
    void SendMajorEvent(const CZuError&, int64_t, int) override {}
    void SendCriticalEvent(const CZuError&, int64_t, int) override {}
    void SetPendingCause(const CZuError& error, int64_t) override;
    void SetPendingCauseAndEvent(const CZuError&, int, int) override {}
    void SetPendingCauseAndCriticalEvent(const CZuError&, int) override {}
    CZuError SendSkipFSEvent(const std::string&, const std::string&) override { return CZuError::Success(); }

    // "<event id in hex> <first argument>" of each cause, in order.
    std::vector<std::string> Causes() const;

private:
    mutable std::mutex m_mutex;
    std::vector<CZuError> m_causes;
};

// Installs a sink for the scope and puts the earlier instance back.
class CSinkGuard
{
public:
    CSinkGuard();
    ~CSinkGuard();
    std::shared_ptr<CCauseSink> sink;

private:
    std::shared_ptr<ISendEventInterface> m_previous;
};

// Ends any dir-change index a test left open, before and after the test.
class CIndexReset
{
public:
    CIndexReset();
    ~CIndexReset();
};

// Records every event of a comparison as "<event> <path>": "1D"/"1F" only in index 1 (folder,
// item), "2D"/"2F" only in index 2, "BD"/"BF" in both. Recursion into deleted folders is asked for
// the folders listed in recurseInto; a path in failAt answers an error (Win32 5) to its event;
// "noDecision" answers Win32 50 everywhere.
class CRecordingCompare : public CPathCacheFlatFileIndexCompareCallback
{
public:
    CZuError OnInIndex1(const std::string& strPath, CPathCacheNode& node) override;
    CZuError OnInIndex1RecurseIntoDeletedFolder(const std::string& strPath, CPathCacheNode& node, bool& bRecurse) override;
    CZuError OnInIndex1(const std::string& strPath, const std::string&, const std::string&, FVBasePtr ptrInfo) override;
    CZuError OnInIndex2(const std::string& strPath, CPathCacheNode& node) override;
    CZuError OnInIndex2(const std::string& strPath, const std::string&, const std::string&, FVBasePtr ptrInfo) override;
    CZuError OnInBothIndexes(const std::string& strPath, CPathCacheNode& node1, CPathCacheNode& node2) override;
    CZuError OnInBothIndexes(const std::string& strPath, const std::string&, const std::string&, FVBasePtr ptrInfo1,
                             FVBasePtr ptrInfo2) override;
    bool IsAborted() override { return aborted; }

    std::vector<std::string> events;
    std::vector<FVBasePtr> infos;  // the information of each item event (index 2's for "both")
    std::vector<std::string> recurseInto;
    std::vector<std::string> failAt;
    bool noDecision = false;
    bool aborted = false;

private:
    CZuError Answer(const std::string& event, const std::string& strPath, const FVBasePtr& ptrInfo);
};

// An item of a path with status data of the kind (folder or regular file) and change time.
CItemPtr MakeItem(const std::string& path, bool folder, int64_t llChangeTime = 1600000000);
// The lines of a file (line feeds cut); empty when it cannot be read.
inline std::vector<std::string> ReadLines(const std::string& path) { return CTempAgentHome::ReadLines(path); }
// The record lines of a dir-change image; a test failure when its closing line is missing or does
// not name the number of records and their checksum. pllJobId: the job id it names.
std::vector<std::string> ImageLines(const std::string& path, int64_t* pllJobId = nullptr);
// The path made absolute and canonical, as an image holds paths: empty components dropped, a "."
// or ".." component made a name of its own ("._", ".._").
std::string Canonical(const std::string& path);
// The closing line of a complete image of these record lines (each without its line feed).
std::string ClosingLineOf(const std::vector<std::string>& records, int64_t llJobId = 1,
                          const std::string& strSubclient = std::string());
// Writes an image's record text (lines ending in "\n") with the closing line a complete image
// written by the job has.
void WriteImage(const std::string& path, const std::string& records, int64_t llJobId = 1,
                const std::string& strSubclient = std::string());
// The index's look-ups as "held or not": a look-up that fails fails the test, with its cause.
bool HasCurrent(const CPathCacheFlatFileIndex& index, const std::string& path, int nKind);
bool FindPrevious(const CPathCacheFlatFileIndex& index, const std::string& path, int nKind,
                  std::shared_ptr<CPathCacheScanData>& ptrData);
bool FindPreviousFolder(const CPathCacheFlatFileIndex& index, const std::string& path,
                        CDirChangeItemIdentity& identity);
bool FindPreviousFile(const CPathCacheFlatFileIndex& index, const std::string& path, CDirChangeItemIdentity& identity);
}  // namespace dirchangetest
