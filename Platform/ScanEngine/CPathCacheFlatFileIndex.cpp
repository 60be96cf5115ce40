// CPathCacheFlatFileIndex: plug-ins, backing files, failed paths and look-ups.
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"

#include <cstring>
#include <iterator>
#include <map>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CDirChangeUnseenMark.h"
#include "Platform/ScanEngine/CFlatFileIndexFormatter.h"
#include "Platform/ScanEngine/CFlatFileIndexItemInfoFactory.h"
#include "Platform/ScanEngine/CFlatFileIndexParser.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheImageLookup.h"
#include "Platform/ScanEngine/CPathCacheScanData.h"

namespace
{
// Readers of the settings share m_settingsLock and setters take it alone, so a getter copies a
// whole value and not one that is half replaced.
typedef std::shared_lock<std::shared_mutex> ReadLock;
typedef std::unique_lock<std::shared_mutex> WriteLock;

// Cuts at the last "/": "/ix/cur" gives "/ix", "/cur" gives "/", and a bare "cur" or an empty path
// gives ".", so the result is never empty for these.
std::string FolderOf(const std::string& strPath)
{
    const size_t slash = strPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return strPath.substr(0, slash);
}

// A path as the failed-path set keeps it: without trailing "/" (the root stays "/").
std::string WithoutTrailingSlash(const std::string& strPath)
{
    // Stops at one character, so "/a/b//" becomes "/a/b", "//" becomes "/", and an empty path
    // stays empty.
    size_t end = strPath.size();
    while (end > 1 && strPath[end - 1] == '/')
        --end;
    return strPath.substr(0, end);
}

// Indexes whose current image is being written, by the image's path.
struct SOpenIndex
{
    // The raw pointer is only compared, never followed: it still identifies the entry when the
    // weak pointer has expired. The weak pointer keeps the registry from holding an index alive.
    const CPathCacheFlatFileIndex* pIndex;
    std::weak_ptr<CPathCacheFlatFileIndex> ptrIndex;
};
struct SOpenIndexes
{
    std::mutex lock;
    std::map<std::string, SOpenIndex> byPath;
};

// Never destroyed: indexes held by other static objects leave it at the process's exit.
SOpenIndexes& OpenIndexes()
{
    static SOpenIndexes* s_pOpen = new SOpenIndexes();
    return *s_pOpen;
}

// The caller holds the registry's lock.
void ForgetOpenIndex(SOpenIndexes& open, const CPathCacheFlatFileIndex* pIndex)
{
    // Searches by index and not by path, because the caller may have changed its path since it
    // registered. erase() answers the following iterator, so the loop must not advance a second
    // time after it.
    for (auto it = open.byPath.begin(); it != open.byPath.end();)
        it = it->second.pIndex == pIndex ? open.byPath.erase(it) : std::next(it);
}
} // namespace

void CPathCacheFlatFileIndex::RegisterOpen(const std::string& strPath)
{
    // weak_from_this() answers an empty pointer for an index no shared pointer owns, where
    // shared_from_this() would throw; the expired() test below relies on that.
    std::weak_ptr<CPathCacheFlatFileIndex> ptrSelf = weak_from_this();
    SOpenIndexes& open = OpenIndexes();
    std::lock_guard<std::mutex> guard(open.lock);
    // The old entry goes first, under the same lock, so an index has at most one entry and is no
    // longer found by its former path. If another index stands under strPath, the assignment below
    // replaces it.
    ForgetOpenIndex(open, this);
    // An index not owned by a shared pointer cannot be handed out.
    if (!ptrSelf.expired())
        open.byPath[strPath] = SOpenIndex{this, ptrSelf};
}

void CPathCacheFlatFileIndex::UnregisterOpen()
{
    // Removes by pointer, so when another index has meanwhile registered the same path, that newer
    // entry stays.
    SOpenIndexes& open = OpenIndexes();
    std::lock_guard<std::mutex> guard(open.lock);
    ForgetOpenIndex(open, this);
}

std::shared_ptr<CPathCacheFlatFileIndex> CPathCacheFlatFileIndex::FindOpenIndex(const std::string& strCurrentPath)
{
    SOpenIndexes& open = OpenIndexes();
    std::lock_guard<std::mutex> guard(open.lock);
    const auto it = open.byPath.find(strCurrentPath);
    // lock() either takes a share in the index or answers null when its last owner is gone. The
    // share is taken before the registry's lock is released, so the caller's index cannot vanish
    // in between.
    return it == open.byPath.end() ? std::shared_ptr<CPathCacheFlatFileIndex>() : it->second.ptrIndex.lock();
}

bool CPathCacheFlatFileIndex::KindMatches(char cRecordKind, int nKind)
{
    // The current and the previous kind of a folder both match the one folder letter of a record,
    // and likewise for files; which image is meant follows from the method called. A kind not
    // listed matches nothing, so its look-up ends as not found.
    switch (nKind)
    {
    case eKindFolder:
    case eKindPreviousFolder:
        return cRecordKind == CPathCacheRecord::kFolder;
    case eKindFile:
    case eKindPreviousFile:
        return cRecordKind == CPathCacheRecord::kItem;
    default:
        return false;
    }
}

// Points the index at a new image to write. The path, the runs and the registration are changed
// one after the other, each under its own lock and never nested, so no lock order arises between
// them. The mapper is not used.
CZuError CPathCacheFlatFileIndex::SetCurrentBackingFile(const std::string& strPath, ContentMapperAPI* /*pMapper*/)
{
    if (strPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No dir-change file given");
    {
        WriteLock settings(m_settingsLock);
        m_strCurrentPath = strPath;
    }
    {
        // Runs left from an earlier current file would otherwise answer look-ups in the new one.
        std::lock_guard<std::mutex> runs(m_runsLock);
        m_runs.clear();
        m_bClosed = false;
    }
    // Registered last: whoever finds the index by this path finds its path already set and its old
    // runs gone.
    RegisterOpen(strPath);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::SetPreviousBackingFile(const std::string& strPath, ContentMapperAPI* /*pMapper*/)
{
    // Checks neither the writing job nor the subclient; an image of a one-off run is still
    // refused.
    return LoadPreviousImage(strPath, nullptr, nullptr, false);
}

CZuError CPathCacheFlatFileIndex::SetPreviousBackingFileOfJobs(const std::string& strPath, int64_t llFirstJobId,
                                                               int64_t llLastJobId, const std::string& strSubclient)
{
    // Both ends belong to the range: with jobs 12 to 15, images of 12 and 15 pass and one of 16 is
    // refused. An empty subclient drops the subclient check, and an image that names no subclient
    // passes, since its job was checked.
    const int64_t jobs[2] = {llFirstJobId, llLastJobId};
    return LoadPreviousImage(strPath, jobs, strSubclient.empty() ? nullptr : &strSubclient, false);
}

CZuError CPathCacheFlatFileIndex::SetPreviousBackingFileOfSubclient(const std::string& strPath,
                                                                    const std::string& strSubclient)
{
    // No job range narrows the choice here, so the subclient is the only proof of whose image it
    // is: the caller must name one, and so must the image.
    if (strSubclient.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No subclient given whose dir-change image [%s] to take", strPath.c_str());
    return LoadPreviousImage(strPath, nullptr, &strSubclient, true);
}

CZuError CPathCacheFlatFileIndex::LoadPreviousImage(const std::string& strPath, const int64_t* pJobs,
                                                    const std::string* pSubclient, bool bSubclientRequired)
{
    // Everything up to the write lock at the end works on local values. Any failure on the way
    // leaves the previous image, its look-up and its job number as they were before the call.
    CPathCacheSortedFilePtr ptrImage;
    bool bInOrder = true;
    // Every record's item information is checked by the parser that will read it.
    const std::shared_ptr<CFlatFileIndexParser> ptrChecker = GetPreviousParser();
    // The checker is the parser set at this moment, so the parser must be set before the image is
    // loaded; one set later does not check the records again. The local shared pointer keeps it
    // alive through the open even if a setter replaces it meanwhile.
    CZuError error = CPathCacheSortedFile::OpenImage(strPath, ptrImage, bInOrder, 0, ptrChecker.get());
    if (error.IsError())
        return error.Push(FXLOC, "Cannot load the dir-change image [%s]", strPath.c_str());
    const int64_t llWriter = ptrImage->GetJobId();
    // A one-off run records the folders of the items it was given: compared with, it would name
    // every other item deleted (or take it for new), whichever job took it.
    if (ptrImage->IsOneOff())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kUnsupportedType,
                                       "The dir-change image [%s] %s: it holds no earlier state of the content",
                                       strPath.c_str(), CPathCacheSortedFile::OneOffWriterText(llWriter).c_str());
    // pJobs points to the first and last job allowed, both included; null means that any job's
    // image will do.
    if (pJobs && (llWriter < pJobs[0] || llWriter > pJobs[1]))
    {
        // A range whose first job is above its last, such as 1 to 0, holds no job, so every image
        // ends up here. It gets its own text because "not by a job from 1 to 0" would tell the
        // reader nothing.
        if (pJobs[0] > pJobs[1])
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                           "The dir-change image [%s] was written by job %lld, but no earlier job is "
                                           "named whose image this job may take",
                                           strPath.c_str(), (long long)llWriter);
        if (pJobs[0] == pJobs[1])
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "The dir-change image [%s] was written by job %lld, not by job %lld",
                                           strPath.c_str(), (long long)llWriter, (long long)pJobs[0]);
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The dir-change image [%s] was written by job %lld, not by a job from %lld to %lld",
                                       strPath.c_str(), (long long)llWriter, (long long)pJobs[0], (long long)pJobs[1]);
    }
    // Kept by value: an image out of order is replaced by its sorted run below.
    const std::string strWriterSubclient = ptrImage->GetSubclient();
    // An image without a subclient name is refused only when the name is required. Otherwise it
    // passes both tests, this one and the next, which compares names only when the image has one.
    if (pSubclient && strWriterSubclient.empty() && bSubclientRequired)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The dir-change image [%s] was written by job %lld and names no subclient (it was "
                                       "written before images named their subclient), so it may be another subclient's",
                                       strPath.c_str(), (long long)llWriter);
    if (pSubclient && !strWriterSubclient.empty() && strWriterSubclient != *pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The dir-change image [%s] was written by job %lld for subclient %s, not for "
                                       "subclient %s",
                                       strPath.c_str(), (long long)llWriter, strWriterSubclient.c_str(),
                                       pSubclient->c_str());
    // Sorting comes after the checks, so no time is spent on an image that is refused anyway. The
    // sorted run is made in the image's own folder and takes the image's place for all look-ups.
    if (!bInOrder)
    {
        LOG(1, "The dir-change image [%s] is not in path order; sorting its %llu records", strPath.c_str(),
            (unsigned long long)ptrImage->GetRecordCount());
        CPathCacheSortedFilePtr ptrSorted;
        error = SortImage(ptrImage, FolderOf(strPath), ptrSorted);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot sort the dir-change image [%s]", strPath.c_str());
        ptrImage = ptrSorted;
    }
    LOG(3, "Loaded dir-change image [%s]: %llu records, written by job %lld", strPath.c_str(),
        (unsigned long long)ptrImage->GetRecordCount(), (long long)llWriter);
    // Built before the lock is taken, so threads reading settings do not wait for it.
    std::shared_ptr<CPathCacheImageLookup> ptrLookup = std::make_shared<CPathCacheImageLookup>(ptrImage);
    WriteLock settings(m_settingsLock);
    m_ptrPrevious = ptrImage;
    m_strPreviousPath = strPath;
    m_llPreviousJobId = llWriter;
    m_strPreviousSubclient = strWriterSubclient;
    // Look-ups go through the raw pointer, without the settings lock. The list therefore keeps the
    // look-ups of earlier loads too: dropping one here could free it under a thread still
    // searching it. The price is that each load adds one for as long as the list holds them.
    m_previousLookups.push_back(ptrLookup);
    // The release store makes the finished look-up visible together with its pointer: a thread
    // that loads the pointer with acquire order never sees it half built.
    m_pPreviousLookup.store(ptrLookup.get(), std::memory_order_release);
    return CZuError::Success();
}

void CPathCacheFlatFileIndex::SetImageJobId(int64_t llJobId)
{
    WriteLock settings(m_settingsLock);
    m_llImageJobId = llJobId;
}

int64_t CPathCacheFlatFileIndex::GetImageJobId() const
{
    ReadLock settings(m_settingsLock);
    return m_llImageJobId;
}

int64_t CPathCacheFlatFileIndex::GetPreviousImageJobId() const
{
    ReadLock settings(m_settingsLock);
    return m_llPreviousJobId;
}

std::string CPathCacheFlatFileIndex::GetPreviousImageSubclient() const
{
    ReadLock settings(m_settingsLock);
    return m_strPreviousSubclient;
}

CZuError CPathCacheFlatFileIndex::SetImageSubclient(const std::string& strSubclient, bool bOneOff)
{
    // An empty name is allowed and takes a name set earlier away again. Both refusals come before
    // the lock, so a refused call leaves the name and the one-off mark unchanged.
    if (!strSubclient.empty() && !CPathCacheSortedFile::IsSubclientName(strSubclient))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is not a subclient a dir-change image can name",
                                       strSubclient.c_str());
    // Without the subclient the closing line would not carry the mark.
    if (strSubclient.empty() && bOneOff)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "A one-off run's dir-change image names its subclient");
    WriteLock settings(m_settingsLock);
    m_strImageSubclient = strSubclient;
    m_bImageOneOff = bOneOff;
    return CZuError::Success();
}

std::string CPathCacheFlatFileIndex::GetImageSubclient() const
{
    ReadLock settings(m_settingsLock);
    return m_strImageSubclient;
}

void CPathCacheFlatFileIndex::SetItemInfoFormatter(const std::shared_ptr<CFlatFileIndexFormatter>& ptrFormatter)
{
    WriteLock settings(m_settingsLock);
    m_ptrFormatter = ptrFormatter;
    // Counted up after the pointer is set and while the lock is still held: whoever sees the new
    // number and then asks for the formatter under the read lock gets the new one, not the one it
    // replaced.
    m_ullFormatterVersion.fetch_add(1, std::memory_order_release);
}

void CPathCacheFlatFileIndex::SetRunItemInfoFormatter(const std::shared_ptr<CFlatFileIndexFormatter>& ptrFormatter)
{
    WriteLock settings(m_settingsLock);
    // This formatter serves only while none is set by SetItemInfoFormatter. The version rises in
    // either case, even when the formatter in effect stays the same.
    m_ptrRunFormatter = ptrFormatter;
    m_ullFormatterVersion.fetch_add(1, std::memory_order_release);
}

void CPathCacheFlatFileIndex::SetCurrentBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser)
{
    WriteLock settings(m_settingsLock);
    m_ptrCurrentParser = ptrParser;
}

void CPathCacheFlatFileIndex::SetPreviousBackingFileParser(const std::shared_ptr<CFlatFileIndexParser>& ptrParser)
{
    WriteLock settings(m_settingsLock);
    m_ptrPreviousParser = ptrParser;
}

void CPathCacheFlatFileIndex::SetAncestorItemInfoFactory(const std::shared_ptr<CFlatFileIndexItemInfoFactory>& ptrFactory)
{
    WriteLock settings(m_settingsLock);
    m_ptrAncestorFactory = ptrFactory;
}

std::shared_ptr<CFlatFileIndexItemInfoFactory> CPathCacheFlatFileIndex::GetAncestorItemInfoFactory() const
{
    ReadLock settings(m_settingsLock);
    return m_ptrAncestorFactory;
}

void CPathCacheFlatFileIndex::SetAvoidLoadingEmptyItemInfo(bool bAvoid)
{
    WriteLock settings(m_settingsLock);
    m_bAvoidLoadingEmptyItemInfo = bAvoid;
}

bool CPathCacheFlatFileIndex::IsAvoidLoadingEmptyItemInfo() const
{
    ReadLock settings(m_settingsLock);
    return m_bAvoidLoadingEmptyItemInfo;
}

void CPathCacheFlatFileIndex::SetIncludeFiles(bool bInclude)
{
    WriteLock settings(m_settingsLock);
    m_bIncludeFiles = bInclude;
}

bool CPathCacheFlatFileIndex::IsIncludeFiles() const
{
    ReadLock settings(m_settingsLock);
    return m_bIncludeFiles;
}

std::string CPathCacheFlatFileIndex::GetCurrentBackingFilePath() const
{
    ReadLock settings(m_settingsLock);
    return m_strCurrentPath;
}

std::string CPathCacheFlatFileIndex::GetPreviousBackingFilePath() const
{
    ReadLock settings(m_settingsLock);
    return m_strPreviousPath;
}

std::string CPathCacheFlatFileIndex::GetRunFolder() const
{
    // Gives "." while no current file is set, because FolderOf answers that for an empty path.
    return FolderOf(GetCurrentBackingFilePath());
}

std::shared_ptr<CFlatFileIndexParser> CPathCacheFlatFileIndex::GetCurrentParser() const
{
    ReadLock settings(m_settingsLock);
    return m_ptrCurrentParser;
}

std::shared_ptr<CFlatFileIndexParser> CPathCacheFlatFileIndex::GetPreviousParser() const
{
    ReadLock settings(m_settingsLock);
    return m_ptrPreviousParser;
}

CPathCacheSortedFilePtr CPathCacheFlatFileIndex::GetPreviousImage() const
{
    ReadLock settings(m_settingsLock);
    // The caller's copy keeps the image open for it even when a later load replaces m_ptrPrevious.
    return m_ptrPrevious;
}

std::shared_ptr<CFlatFileIndexFormatter> CPathCacheFlatFileIndex::GetRecordFormatter() const
{
    ReadLock settings(m_settingsLock);
    // Null when neither formatter is set; FormatInfo then writes empty item information.
    return m_ptrFormatter ? m_ptrFormatter : m_ptrRunFormatter;
}

CZuError CPathCacheFlatFileIndex::FormatInfo(const CFlatFileIndexFormatter* pFormatter, const FVBasePtr& ptrInfo,
                                             std::string& strText)
{
    // A record takes one line of the image, so a line break inside its information would split it
    // into two broken ones. strText holds the refused text even when the error is returned: the
    // caller must not write it.
    strText = pFormatter ? pFormatter->GetFormattedData(ptrInfo) : std::string();
    if (memchr(strText.data(), '\n', strText.size()) || memchr(strText.data(), '\r', strText.size()))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The item information of a dir-change record holds a line break");
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::ParseInfo(const std::shared_ptr<CFlatFileIndexParser>& ptrParser,
                                            const std::string& strInfo, FVBasePtr& ptrInfo)
{
    // Without a parser this succeeds and leaves ptrInfo as it was, so success alone does not mean
    // that information was read.
    if (!ptrParser)
        return CZuError::Success();
    CZuError error = ptrParser->GetItemInfo(ptrInfo, CPathCacheRecord::SplitFields(strInfo));
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

void CPathCacheFlatFileIndex::AddFailedPath(const std::string& strPath)
{
    if (strPath.empty())
        return;
    std::lock_guard<std::mutex> guard(m_failedLock);
    // Trimmed before it is stored, so "/a/b/" and "/a/b" are one entry of the set.
    m_failedPaths.insert(WithoutTrailingSlash(strPath));
}

bool CPathCacheFlatFileIndex::IsAtOrBelowFailedPath(const std::string& strPath) const
{
    std::lock_guard<std::mutex> guard(m_failedLock);
    return CPathCacheRecord::IsAtOrBelowOneOf(m_failedPaths, strPath);
}

void CPathCacheFlatFileIndex::KeepRecordsOutside(const std::vector<std::string>& roots)
{
    std::lock_guard<std::mutex> guard(m_failedLock);
    // Set even when the list is empty: with no walked root every path lies outside, and every
    // earlier record is kept. Roots of several calls add up, as none is ever removed here.
    m_bKeepOutsideRoots = true;
    for (const std::string& strRoot : roots)
        if (!strRoot.empty())
            m_walkedRoots.insert(WithoutTrailingSlash(strRoot));
}

// Tells whether a path's absence from this scan proves nothing, so that its earlier record must
// stay. With root "/home" and failed path "/home/x", "/home/x/f" is kept as failed and "/etc/f" as
// outside the roots, while "/home/y" is not kept. Both sets are read under one lock, so the answer
// fits a single state of them.
bool CPathCacheFlatFileIndex::KeepsEarlierRecord(const std::string& strPath) const
{
    std::lock_guard<std::mutex> guard(m_failedLock);
    if (CPathCacheRecord::IsAtOrBelowOneOf(m_failedPaths, strPath))
        return true;
    return m_bKeepOutsideRoots && !CPathCacheRecord::IsAtOrBelowOneOf(m_walkedRoots, strPath);
}

// A path may be recorded several times, in buffers of several threads and in runs; the record with
// the highest sequence number wins. With 7 in a buffer and 9 in a run, the run's record is
// answered. On an error bFound may already be true from an earlier hit, so callers must look at
// the error first.
CZuError CPathCacheFlatFileIndex::LookupCurrent(const std::string& strPath, CPathCacheRecord& record, bool& bFound) const
{
    bFound = false;
    CPathCacheRecord candidate;
    // Buffers before runs: a record that a flush moves meanwhile is in the run by the time the
    // runs are read.
    {
        std::lock_guard<std::mutex> guard(m_buffersLock);
        for (const CPathCacheFlatFileIndexBuffer* pBuffer : m_buffers)
        {
            // Only a higher number replaces the hit. A record met twice because a flush moved it
            // in between has the same number both times, and the first copy stays.
            if (pBuffer->Find(strPath, candidate) && (!bFound || candidate.seq > record.seq))
            {
                // Swapping spares copying the strings; the candidate is left with the older
                // record, which the next hit overwrites.
                std::swap(record, candidate);
                bFound = true;
            }
        }
    }
    // The buffers' lock is released by now, so reading the run files does not hold up threads that
    // need it. A run that cannot be read fails the whole look-up, since it might hold the newest
    // record.
    for (const CPathCacheSortedFilePtr& ptrRun : SnapshotRuns())
    {
        bool bInRun = false;
        CZuError error = ptrRun->Find(strPath, candidate, bInRun);
        if (error.IsError())
            return error.Push(FXLOC);
        if (bInRun && (!bFound || candidate.seq > record.seq))
        {
            std::swap(record, candidate);
            bFound = true;
        }
    }
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::LookupPrevious(const std::string& strPath, CPathCacheRecord& record, bool& bFound) const
{
    bFound = false;
    const CPathCacheImageLookup* pLookup = GetPreviousLookup();
    // No earlier image is not an error: the path is simply not found and the record stays
    // untouched.
    if (!pLookup)
        return CZuError::Success();
    CZuError error = pLookup->Find(strPath, record, bFound);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::FindItem(const std::string& strPath, int nKind, bool& bFound) const
{
    CPathCacheRecord record;
    CZuError error = LookupCurrent(strPath, record, bFound);
    if (error.IsError())
    {
        // LookupCurrent may have had a hit in a buffer before a run failed; the caller must not
        // see that as an answer.
        bFound = false;
        return error.Push(FXLOC, "Dir-change look-up of [%s] failed", strPath.c_str());
    }
    // Only the newest record counts: a path recorded as a file and later as a folder is not found
    // when asked for as a file.
    bFound = bFound && KindMatches(record.kind, nKind);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::FindItemInfo(const std::string& strPath, int nKind, FVBasePtr& ptrInfo) const
{
    CPathCacheRecord record;
    bool bFound = false;
    CZuError error = LookupCurrent(strPath, record, bFound);
    if (error.IsError())
        return error.Push(FXLOC);
    // Not found, or found with another kind, is success with ptrInfo untouched. A caller that
    // wants to tell this from a hit must pass an empty pointer in.
    if (!bFound || !KindMatches(record.kind, nKind))
        return CZuError::Success();
    error = ParseInfo(GetCurrentParser(), record.info, ptrInfo);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the dir-change record of [%s]", strPath.c_str());
    return CZuError::Success();
}

bool CPathCacheFlatFileIndex::HasPreviousItem(const std::string& strPath, int nKind) const
{
    const CPathCacheImageLookup* pLookup = GetPreviousLookup();
    if (!pLookup)
        return false;
    char kind = 0;
    bool bFound = false;
    // Asks for the kind alone, as the item information is not needed for a yes or no.
    CZuError error = pLookup->FindKind(strPath, kind, bFound);
    if (error.IsError())
    {
        // The boolean result has no room for an error, so a failed look-up is logged and answered
        // like a path the image does not hold.
        LOG(-1, "Dir-change look-up of [%s] failed: %s", strPath.c_str(), error.AsString().c_str());
        return false;
    }
    // Tested before the kind is compared, so an unseen item is answered as not recorded whatever
    // kind is asked for, and the log says why.
    if (bFound && CPathCacheRecord::IsUnseenKind(kind))
    {
        LOG(4, "[%s] was not seen by the job that wrote the earlier image: it is not taken as recorded", strPath.c_str());
        return false;
    }
    return bFound && KindMatches(kind, nKind);
}

CZuError CPathCacheFlatFileIndex::FindPreviousIdentity(const std::string& strPath, bool bFolder,
                                                       CDirChangeItemIdentity& identity, bool& bFound) const
{
    // Cleared first, so that no identity of an earlier call is left in it when the path is not
    // found.
    identity = CDirChangeItemIdentity();
    CPathCacheRecord record;
    CZuError error = LookupPrevious(strPath, record, bFound);
    if (error.IsError())
    {
        bFound = false;
        return error.Push(FXLOC, "Dir-change look-up of [%s] failed", strPath.c_str());
    }
    // A path that was a file in the earlier image and is a folder now counts as not found, so it
    // is not compared with the identity of a different kind of item.
    if (!bFound || record.IsFolder() != bFolder)
    {
        bFound = false;
        return CZuError::Success();
    }
    // The whole record is at hand here, so the mark is looked for in its information, where
    // HasPreviousItem goes by the kind.
    if (CDirChangeUnseenMark::IsIn(record.info))
    {
        LOG(4, "[%s] was not seen by the job that wrote the earlier image: it is not taken as recorded", strPath.c_str());
        bFound = false;
        return CZuError::Success();
    }
    // The image's lines were checked when it was loaded: a field that does not read was not.
    if (!CDirChangeItemIdentity::FromInfo(record.info, identity))
        LOG(-1, "The record of [%s] in the earlier image holds no readable identity", strPath.c_str());
    // bFound stays true even when the identity could not be read: the item was recorded, and only
    // the log tells of the unreadable field.
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::FindPreviousFolder(const std::string& strPath, CDirChangeItemIdentity& identity,
                                                     bool& bFound) const
{
    return FindPreviousIdentity(strPath, true, identity, bFound);
}

CZuError CPathCacheFlatFileIndex::FindPreviousFile(const std::string& strPath, CDirChangeItemIdentity& identity,
                                                   bool& bFound) const
{
    return FindPreviousIdentity(strPath, false, identity, bFound);
}

CZuError CPathCacheFlatFileIndex::FindPreviousItem(const std::string& strPath, int nKind,
                                                   std::shared_ptr<CPathCacheScanData>& ptrData, bool& bFound) const
{
    CPathCacheRecord record;
    CZuError error = LookupPrevious(strPath, record, bFound);
    if (!error.IsError() && bFound && KindMatches(record.kind, nKind))
    {
        // Parsed into a new object and handed over only on success, so the caller's ptrData is
        // never left with half-read data. Without a parser the item is still found, with no item
        // information in it.
        std::shared_ptr<CPathCacheScanData> ptrNew = std::make_shared<CPathCacheScanData>();
        error = ParseInfo(GetPreviousParser(), record.info, ptrNew->m_ptrItemInfo);
        if (!error.IsError())
        {
            ptrData = ptrNew;
            return CZuError::Success();
        }
    }
    // Reached by a failed look-up, a path not found, another kind and information that does not
    // parse. In the last two cases the look-up had set bFound to true, so it is taken back here;
    // only the failures go on to return an error.
    bFound = false;
    if (error.IsError())
        return error.Push(FXLOC, "Dir-change look-up of [%s] failed", strPath.c_str());
    return CZuError::Success();
}
