// IncrementalDirChange: the process-wide dir-change index, its look-ups and comparisons.
#include <string.h>

#include <atomic>
#include <limits>
#include <map>

#include "Base/CAtomicFileWriter.h"
#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CFileDiscarder.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/TrueUp/CTrueUpDirChangeFormatter.h"
#include "Platform/TrueUp/CTrueUpDirChangeItemInfoFactory.h"
#include "Scan/CDirChangeItemFormatterV2.h"
#include "Scan/CDirChangeItemInfo.h"
#include "Scan/CDirChangeItemParserV2.h"
#include "Scan/CIncrementalDirChangeIndex.h"
#include "Scan/IncrementalDirChange.h"

namespace
{
std::mutex g_indexLock;
std::shared_ptr<IncrementalDirChange::IIndex> g_ptrIndexDouble;
std::shared_ptr<CIncrementalDirChangeIndex> s_ptrDirChange;

std::atomic<int64_t> s_lCbMaxPathLength{std::numeric_limits<int64_t>::max()};

// The jobs whose earlier images this job may read, by the image's path (under g_indexLock).
struct SEarlierImageWriters
{
    int64_t llFirst;
    int64_t llLast;
    std::string strWhich;
    // Any job of the job's subclient (llFirst and llLast are not used).
    bool bAnyJobOfSubclient;
};
std::map<std::string, SEarlierImageWriters> s_earlierWriters;
// The job's subclient (under g_indexLock); empty when it was not given.
std::string s_strSubclient;
std::atomic<bool> m_bACLOnlyBackup{false};
// Set by SetACLOnlyBackupEnabled, cleared by Init: a switch set for an earlier job (before its
// Init) does not reach a later job that does not set it again.
std::atomic<bool> s_bACLOnlySetSinceInit{false};

std::shared_ptr<CIncrementalDirChangeIndex> TheIndex()
{
    std::lock_guard<std::mutex> guard(g_indexLock);
    return s_ptrDirChange;
}

CZuError NoIndex(const FXCodeLocation& location, const char* pszOperation)
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidHandle, "%s: the dir-change index is not open", pszOperation);
}

CTimeCounter* Counter(int type)
{
    std::shared_ptr<CScanPerformanceCounter> ptrCounters = CScanPerformanceCounter::GetInstance();
    return ptrCounters ? ptrCounters->GetCounter(type) : nullptr;
}

// The event names the file; a failure of the system (a full disk, a read-only folder) adds its
// errno text, so that the job manager learns why.
void RaisePendingCause(uint32_t uEvent, const std::string& strArgument, const CZuError& failure)
{
    CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, uEvent);
    cause << strArgument.c_str();
    if (FXErrorUtil::IsErrNo(failure))
        cause << strerror(FXErrorUtil::GetErrNo(failure));
    std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
    if (ptrEvents)
        ptrEvents->SetPendingCause(cause, 0);
}

int KindOf(const CItemPtr& ptrItem)
{
    return ptrItem->IsFolder() ? CPathCacheFlatFileIndex::eKindFolder : CPathCacheFlatFileIndex::eKindFile;
}
} // namespace

void IncrementalDirChange::SetIndex(std::shared_ptr<IIndex> ptrIndex)
{
    std::lock_guard<std::mutex> guard(g_indexLock);
    g_ptrIndexDouble = ptrIndex;
}

std::shared_ptr<IncrementalDirChange::IIndex> IncrementalDirChange::GetIndex()
{
    std::lock_guard<std::mutex> guard(g_indexLock);
    return g_ptrIndexDouble;
}

std::shared_ptr<CPathCacheFlatFileIndex> IncrementalDirChange::GetDirChangeIndex()
{
    return TheIndex();
}

IDirChangePtr IncrementalDirChange::GetDirChangeInterface()
{
    // An index a test put in place answers when it offers the look-ups, as for every other call.
    if (IDirChangePtr ptrDouble = std::dynamic_pointer_cast<IDirChange>(GetIndex()))
        return ptrDouble;
    return TheIndex();
}

namespace
{
std::atomic<bool> s_bFoldersOnly(false);
}

void IncrementalDirChange::SetFoldersOnly(bool bFoldersOnly)
{
    s_bFoldersOnly.store(bFoldersOnly);
}

bool IncrementalDirChange::IsFoldersOnly()
{
    return s_bFoldersOnly.load();
}

CZuError IncrementalDirChange::Init(int64_t llJobId, const std::string& strPath, std::shared_ptr<ContentMapperAPI> ptrMapper,
                                    bool bTrueUp, bool bItemInfo, bool bSecondVersion)
{
    s_bFoldersOnly.store(false);
    {
        std::lock_guard<std::mutex> guard(g_indexLock);
        s_earlierWriters.clear();
        s_strSubclient.clear();
    }
    if (std::shared_ptr<IIndex> ptrDouble = GetIndex())
        return ptrDouble->Init(llJobId, strPath, ptrMapper, bTrueUp, bItemInfo, bSecondVersion);

    // A fresh index for every job: nothing of an earlier job in this process (records,
    // plug-ins, failed paths) reaches this one.
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = MakeNoThrow<CIncrementalDirChangeIndex>();
    if (!ptrIndex)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    {
        std::lock_guard<std::mutex> guard(g_indexLock);
        s_ptrDirChange = ptrIndex;
    }
    if (!s_bACLOnlySetSinceInit.exchange(false))
        m_bACLOnlyBackup = false;

    // The image of an earlier run (often many megabytes) is removed behind the scan. The new one
    // gets the name only when Close has written it whole (through a temporary name): a run that
    // is killed or fails leaves no image, never an empty or cut one under the final name. Whether
    // the folder takes the image is checked now, with a temporary file that is removed at once.
    CZuError discarded = CFileDiscarder::Instance().Discard(strPath);
    if (discarded.IsError())
        LOG(1, "The earlier dir-change file [%s] could not be removed: %s", strPath.c_str(),
            discarded.AsString().c_str());
    {
        CAtomicFileWriter probe(strPath);
        CZuError error = probe.Open();
        if (error.IsError())
        {
            RaisePendingCause(FXEventId::kFileOpenFailed, strPath, error);
            return error.Push(FXLOC, "Failed to open '%s' for writing", strPath.c_str());
        }
    }
    // A run left by a process that ended between creating and unlinking it.
    const size_t slash = strPath.rfind('/');
    if (slash != std::string::npos && slash != 0)
        FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(strPath.substr(0, slash), ".DirChangeRun.*"), FXLOC,
                            "runs of an ended process are read by nothing; they only take space");

    CZuError error = ptrIndex->SetCurrentBackingFile(strPath, nullptr);
    if (error.IsError())
        return error.Push(FXLOC, "SetCurrentBackingFile failed, FileName=[%s]", strPath.c_str());
    // The image's closing line names this job, so that the next job can tell it is its chain's.
    ptrIndex->SetImageJobId(llJobId);

    std::shared_ptr<CDirChangeItemFormatter> ptrFormatter = MakeNoThrow<CDirChangeItemFormatter>();
    std::shared_ptr<CDirChangeItemParser> ptrParser = MakeNoThrow<CDirChangeItemParser>();
    if (!ptrFormatter || !ptrParser)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    if (bItemInfo)
        ptrIndex->SetItemInfoFormatter(ptrFormatter);
    // Look-ups and comparisons see each record's values even when the image carries none.
    ptrIndex->SetRunItemInfoFormatter(ptrFormatter);
    ptrIndex->SetCurrentBackingFileParser(ptrParser);
    ptrIndex->SetPreviousBackingFileParser(ptrParser);

    if (bTrueUp)
    {
        // The true-up record carries the fields of the first form first, so the parsers
        // installed above read selected and collect-file id from it.
        std::shared_ptr<CTrueUpDirChangeItemInfoFactory> ptrFactory = MakeNoThrow<CTrueUpDirChangeItemInfoFactory>();
        if (!ptrFactory)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        ptrIndex->SetAncestorItemInfoFactory(ptrFactory);
        std::shared_ptr<CTrueUpDirChangeFormatter> ptrTrueUpFormatter = MakeNoThrow<CTrueUpDirChangeFormatter>();
        if (!ptrTrueUpFormatter)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        ptrIndex->SetItemInfoFormatter(ptrTrueUpFormatter);
    }

    if (bSecondVersion)
    {
        std::shared_ptr<CDirChangeItemFormatterV2> ptrFormatterV2 = MakeNoThrow<CDirChangeItemFormatterV2>();
        std::shared_ptr<CDirChangeItemParserV2> ptrParserV2 = MakeNoThrow<CDirChangeItemParserV2>();
        if (!ptrFormatterV2 || !ptrParserV2)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        ptrIndex->SetItemInfoFormatter(ptrFormatterV2);
        ptrIndex->SetRunItemInfoFormatter(ptrFormatterV2);
        ptrIndex->SetAvoidLoadingEmptyItemInfo(true);
        ptrIndex->SetCurrentBackingFileParser(ptrParserV2);
        ptrIndex->SetPreviousBackingFileParser(ptrParserV2);
    }
    LOG(3, "DirChange index opened over [%s] (item info %d, true-up %d, second form %d)", strPath.c_str(),
        bItemInfo ? 1 : 0, bTrueUp ? 1 : 0, bSecondVersion ? 1 : 0);
    return CZuError::Success();
}

void IncrementalDirChange::SetEarlierImageWriters(const std::string& strPath, int64_t llFirstJobId, int64_t llLastJobId,
                                                  const std::string& strWhich)
{
    std::lock_guard<std::mutex> guard(g_indexLock);
    s_earlierWriters[strPath] = SEarlierImageWriters{llFirstJobId, llLastJobId, strWhich, false};
}

void IncrementalDirChange::SetEarlierImageOfSubclient(const std::string& strPath, const std::string& strWhich)
{
    std::lock_guard<std::mutex> guard(g_indexLock);
    s_earlierWriters[strPath] = SEarlierImageWriters{1, 0, strWhich, true};
}

CZuError IncrementalDirChange::SetImageSubclient(const std::string& strSubclient, bool bOneOff)
{
    if (!strSubclient.empty() && !CPathCacheSortedFile::IsSubclientName(strSubclient))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is not a subclient a dir-change image can name",
                                       strSubclient.c_str());
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex;
    {
        std::lock_guard<std::mutex> guard(g_indexLock);
        s_strSubclient = strSubclient;
        ptrIndex = s_ptrDirChange;
    }
    if (!ptrIndex || GetIndex())
        return CZuError::Success();
    CZuError error = ptrIndex->SetImageSubclient(strSubclient, bOneOff);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

bool IncrementalDirChange::GetEarlierImageWriters(const std::string& strPath, int64_t& llFirstJobId,
                                                  int64_t& llLastJobId, std::string& strWhich)
{
    std::lock_guard<std::mutex> guard(g_indexLock);
    const auto it = s_earlierWriters.find(strPath);
    if (it == s_earlierWriters.end() || it->second.bAnyJobOfSubclient)
        return false;
    llFirstJobId = it->second.llFirst;
    llLastJobId = it->second.llLast;
    strWhich = it->second.strWhich;
    return true;
}

namespace
{
// Whether the refusal (error) of the image at strPath is of its damage: not whole or not in form,
// though a job it may come from wrote it (or its writer cannot be told).
bool IsDamagedImage(const CZuError& error, const std::string& strPath, const SEarlierImageWriters& writers,
                    const std::string& strSubclient)
{
    if (!FXErrorUtil::IsWin32(error, FXWin32::kInvalidData))
        return false;
    int64_t llWriter = 0;
    std::string strWriterSubclient;
    if (CPathCacheSortedFile::ReadImageWriter(strPath, llWriter, strWriterSubclient).IsError() || llWriter <= 0)
        return true;
    const bool bOtherJob = !writers.bAnyJobOfSubclient && (llWriter < writers.llFirst || llWriter > writers.llLast);
    const bool bOtherSubclient = !strWriterSubclient.empty() && !strSubclient.empty() && strWriterSubclient != strSubclient;
    return !bOtherJob && !bOtherSubclient;
}

// Loads an earlier image into the index, from the jobs (or the subclient) set for its path only;
// never one that names another subclient than the job's.
CZuError LoadEarlierImage(CPathCacheFlatFileIndex& index, const std::string& strPath)
{
    SEarlierImageWriters writers{1, 0, std::string(), false};
    std::string strSubclient;
    bool bSet = false;
    {
        std::lock_guard<std::mutex> guard(g_indexLock);
        strSubclient = s_strSubclient;
        const auto it = s_earlierWriters.find(strPath);
        bSet = it != s_earlierWriters.end();
        if (bSet)
            writers = it->second;
    }
    if (!bSet)
        return index.SetPreviousBackingFile(strPath, nullptr);
    CZuError error = writers.bAnyJobOfSubclient
                         ? index.SetPreviousBackingFileOfSubclient(strPath, strSubclient)
                         : index.SetPreviousBackingFileOfJobs(strPath, writers.llFirst, writers.llLast, strSubclient);
    if (!error.IsError())
        return CZuError::Success();
    // Without a job named the refusal says so itself; the caller says what that leaves the job.
    if (!writers.bAnyJobOfSubclient && writers.llFirst > writers.llLast)
        return error;
    if (IsDamagedImage(error, strPath, writers, strSubclient))
        return IncrementalDirChange::EarlierImageDamaged(error, writers.strWhich);
    return error.Push(FXLOC, "This job takes its earlier image from %s", writers.strWhich.c_str());
}
} // namespace

CZuError IncrementalDirChange::EarlierImageDamaged(CZuError error, const std::string& strWhich)
{
    return error.Push(FXLOC, "The earlier image this job takes from %s is damaged", strWhich.c_str())
        .Advise(EAdvice::eEarlierImageDamaged);
}

CZuError IncrementalDirChange::SetPreviousBackingFile(const std::string& strPath)
{
    if (std::shared_ptr<IIndex> ptrDouble = GetIndex())
        return ptrDouble->SetPreviousBackingFile(strPath);
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex();
    if (!ptrIndex)
        return NoIndex(FXLOC, "SetPreviousBackingFile");
    CZuError error = LoadEarlierImage(*ptrIndex, strPath);
    if (error.IsError())
        return error.Push(FXLOC, "This job cannot take the earlier dir-change image [%s]", strPath.c_str());
    return CZuError::Success();
}

std::string IncrementalDirChange::GetPreviousBackingFile()
{
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex();
    return ptrIndex ? ptrIndex->GetPreviousBackingFilePath() : std::string();
}

CZuError IncrementalDirChange::Close()
{
    if (std::shared_ptr<IIndex> ptrDouble = GetIndex())
    {
        ptrDouble->Close();
        return CZuError::Success();
    }
    LOG(7, "Closing DirChange");
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex;
    {
        std::lock_guard<std::mutex> guard(g_indexLock);
        ptrIndex.swap(s_ptrDirChange);
    }
    if (!ptrIndex)
        return CZuError::Success();
    CZuError error = ptrIndex->Close();
    if (error.IsError())
    {
        const std::string strFile = ptrIndex->GetCurrentBackingFilePath();
        RaisePendingCause(FXEventId::kWorkFileWriteFailed, strFile, error);
        return error.Push(FXLOC, "Failed to write to '%s'", strFile.c_str());
    }
    return CZuError::Success();
}

void IncrementalDirChange::PrepareClose(bool bLeaveToComparison)
{
    if (GetIndex())
        return;
    if (std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex())
        ptrIndex->PrepareClose(bLeaveToComparison);
}

void IncrementalDirChange::SetItemInfoFormatter(const std::shared_ptr<CFlatFileIndexFormatter>& ptrFormatter)
{
    if (std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex())
        ptrIndex->SetItemInfoFormatter(ptrFormatter);
}

void IncrementalDirChange::SetCurrentBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser)
{
    if (std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex())
        ptrIndex->SetCurrentBackingFileParser(ptrParser);
}

void IncrementalDirChange::SetPreviousBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser)
{
    if (std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex())
        ptrIndex->SetPreviousBackingFileParser(ptrParser);
}

void IncrementalDirChange::SetIncludeFiles(bool bInclude)
{
    if (bInclude)
        s_bFoldersOnly.store(false);
    if (std::shared_ptr<IIndex> ptrDouble = GetIndex())
    {
        ptrDouble->SetIncludeFiles(bInclude);
        return;
    }
    if (std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex())
        ptrIndex->SetIncludeFiles(bInclude);
    else
        LOG(1, "No dir-change index is open; include-files setting %d not stored", bInclude ? 1 : 0);
}

bool IncrementalDirChange::IsIncludeFiles()
{
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex();
    return ptrIndex && ptrIndex->IsIncludeFiles();
}

void IncrementalDirChange::SetUseUncMoniker(bool /*bUse*/) {}

void IncrementalDirChange::SetMaxPathLength(int64_t llBytes)
{
    if (std::shared_ptr<IIndex> ptrDouble = GetIndex())
    {
        ptrDouble->SetMaxPathLength(uint32_t(llBytes));
        return;
    }
    s_lCbMaxPathLength = llBytes;
}

int64_t IncrementalDirChange::GetMaxPathLength()
{
    return s_lCbMaxPathLength;
}

void IncrementalDirChange::SetACLOnlyBackupEnabled(bool bEnabled)
{
    m_bACLOnlyBackup = bEnabled;
    s_bACLOnlySetSinceInit = true;
}

bool IncrementalDirChange::IsACLOnlyBackupEnabled()
{
    return m_bACLOnlyBackup;
}

CZuError IncrementalDirChange::CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem)
{
    if (std::shared_ptr<IIndex> ptrDouble = GetIndex())
        return ptrDouble->CheckIfProcessWithCurrentAttempt(ptrItem);
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    CAutoTimeCounter timer(Counter(CScanPerformanceCounter::eDirChangeLookup));
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex();
    if (!ptrIndex)
        return NoIndex(FXLOC, "CheckIfProcessWithCurrentAttempt");
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    LOG(5, "checking if '%s' processed", strPath.c_str());
    bool bFound = false;
    CZuError error = ptrIndex->FindItem(strPath, KindOf(ptrItem), bFound);
    if (error.IsError())
        return error.Push(FXLOC);
    if (bFound)
        return CZuError::Success();
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
}

CZuError IncrementalDirChange::CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bFound, int& nCollectFileId,
                                                     int* pACLOnly)
{
    if (std::shared_ptr<IIndex> ptrDouble = GetIndex())
    {
        bFound = true;
        return ptrDouble->CheckIfAddedToCollect(ptrItem, bFound, nCollectFileId, pACLOnly);
    }
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    CAutoTimeCounter timer(Counter(CScanPerformanceCounter::eDirChangeLookup));
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex();
    if (!ptrIndex)
        return NoIndex(FXLOC, "CheckIfAddedToCollect");
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    LOG(5, "checking if '%s' processed", strPath.c_str());
    bFound = true;
    FVBasePtr ptrInfo;
    CZuError error = ptrIndex->FindItemInfo(strPath, KindOf(ptrItem), ptrInfo);
    if (error.IsError())
        LOG(-1, "Dir-change look-up of [%s] failed: %s", strPath.c_str(), error.AsString().c_str());
    if (!ptrInfo)
    {
        bFound = false;
        LOG(5, "Item not found in DirChange.");
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    }
    LOG(5, "Item is present in DirChange.");
    const CDirChangeItemInfo* pInfo = dynamic_cast<const CDirChangeItemInfo*>(ptrInfo.get());
    if (!pInfo)
    {
        LOG(5, "Item not found in collect file.");
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    }
    if (pACLOnly)
        *pACLOnly = pInfo->IsACLOnly() ? 1 : 0;
    nCollectFileId = pInfo->GetCollectFileId();
    if (pInfo->isSelected())
    {
        LOG(5, "Item is already added to collect file, skip %s", strPath.c_str());
        return CZuError::Success();
    }
    LOG(5, "Item not found in collect file.");
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
}

CZuError IncrementalDirChange::Compare(const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                                      uint32_t uFlags)
{
    CAutoTimeCounter timer(Counter(CScanPerformanceCounter::eDirChangeCompare));
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex();
    if (!ptrIndex)
        return NoIndex(FXLOC, "Compare");
    CZuError error = CPathCacheFlatFileIndex::Compare(ptrIndex, ptrIndex, ptrCallback, uFlags);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError IncrementalDirChange::CompareForDeletedItems(const std::string& strPreviousFile,
                                                      const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback)
{
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex();
    if (!ptrIndex)
        return NoIndex(FXLOC, "CompareForDeletedItems");
    std::shared_ptr<CPathCacheFlatFileIndex> ptrPrevious = MakeNoThrow<CPathCacheFlatFileIndex>();
    if (!ptrPrevious)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    std::shared_ptr<CDirChangeItemFormatter> ptrFormatter = MakeNoThrow<CDirChangeItemFormatter>();
    if (!ptrFormatter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrPrevious->SetItemInfoFormatter(ptrFormatter);
    // The first form's parser reads records of either form (without the change time).
    std::shared_ptr<CDirChangeItemParser> ptrParser = MakeNoThrow<CDirChangeItemParser>();
    if (!ptrParser)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrPrevious->SetCurrentBackingFileParser(ptrParser);
    ptrPrevious->SetPreviousBackingFileParser(ptrParser);
    CZuError error = LoadEarlierImage(*ptrPrevious, strPreviousFile);
    if (error.IsError())
        return error.Push(FXLOC, "This job cannot take the earlier dir-change image [%s] to find the deleted items",
                          strPreviousFile.c_str());
    CAutoTimeCounter timer(Counter(CScanPerformanceCounter::eDirChangeCompare));
    error = CPathCacheFlatFileIndex::Compare(ptrPrevious, ptrIndex, ptrCallback, 0);
    if (error.IsError())
        return error.Push(FXLOC, "Compare failed");
    return CZuError::Success();
}

void IncrementalDirChange::RecordFailedItem(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return;
    // A link's failure is its target's (it leads nowhere, its target cannot be reached or is not
    // followed): the link was read whole, and the scan records it as the link it is. What an
    // earlier job recorded at its path is compared with it (kept, it stayed unnamed when a folder
    // became such a link, and the SQLite road took the link as unseen and collected it again).
    // What its target may hide is kept apart (KeepRecordsOutside).
    if (ptrItem->IsSymbolicLink())
    {
        LOG(4, "DirChange: the failure of link [%s] is its target's; the link is recorded as a link",
            ptrItem->GetSourceFullyQualifiedItemName().c_str());
        return;
    }
    if (std::shared_ptr<IIndex> ptrDouble = GetIndex())
    {
        ptrDouble->RecordFailedItem(ptrItem);
        return;
    }
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex();
    if (!ptrIndex)
        return;
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    LOG(3, "DirChange: [%s] could not be read in this scan; its earlier records are kept", strPath.c_str());
    ptrIndex->AddFailedPath(strPath);
}

void IncrementalDirChange::KeepRecordsOutside(const std::vector<std::string>& roots)
{
    if (std::shared_ptr<IIndex> ptrDouble = GetIndex())
    {
        ptrDouble->KeepRecordsOutside(roots);
        return;
    }
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex = TheIndex();
    if (!ptrIndex)
        return;
    LOG(0, "DirChange: paths were left unwalked; the earlier records outside the %zu root(s) this scan walked are "
           "kept", roots.size());
    ptrIndex->KeepRecordsOutside(roots);
}
