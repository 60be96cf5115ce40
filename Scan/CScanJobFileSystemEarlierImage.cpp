// The file-system job's earlier dir-change image: the one a full job takes, and how an incremental
// or differential job tells which job id it lacks, before the walk.
#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CBackupPhaseStandIn.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CPreviousStateNotUsed.h"
#include "Scan/CScanJobFileSystem.h"
#include "Scan/IncrementalDirChange.h"

namespace
{
// Who the closing line of the image names; false (and why, logged) when it cannot be read.
bool ReadWriter(const std::string& strImage, int64_t& llJobId)
{
    std::string strSubclient;
    CZuError error = CPathCacheSortedFile::ReadImageWriter(strImage, llJobId, strSubclient);
    if (!error.IsError())
        return true;
    if (FXFile::DoesFileExist(strImage))
        LOG(3, "The writer of the dir-change image [%s] cannot be read: %s", strImage.c_str(),
            error.AsString(eErrorOutputText).c_str());
    return false;
}
}  // namespace

std::string CScanJobFileSystem::SubclientName() const
{
    return FXErrorUtil::Format("%u:%u", GetRealmsetId(), GetApplicationNumber());
}

bool CScanJobFileSystem::IsOneOffImage(const std::string& strPath, int64_t& llWriter)
{
    llWriter = 0;
    std::string strSubclient;
    bool bOneOff = false;
    // An image whose closing line cannot be read is no one-off run's: the load refuses it.
    if (!FXFile::DoesFileExist(strPath) ||
        CPathCacheSortedFile::ReadImageWriter(strPath, llWriter, strSubclient, &bOneOff).IsError())
        return false;
    return bOneOff;
}

CZuError CScanJobFileSystem::UnpromotedPendingWriter(int64_t& llWriter) const
{
    // The backup phase renames the pending image: one still there is not promoted.
    return CPreviousStateNotUsed::PendingWriter(m_ptrFileNameFactory->ConsolidatedDirChangeTemp(), llWriter);
}

CZuError CScanJobFileSystem::ReadEarlierWriter(const std::string& strPath, int64_t& llJobId, std::string& strSubclient) const
{
    return CPathCacheSortedFile::ReadImageWriter(strPath, llJobId, strSubclient);
}

std::string CScanJobFileSystem::ChooseFullJobEarlierImage(const std::string& strFull, const std::string& strIncr)
{
    int64_t llFull = 0;
    int64_t llIncr = 0;
    const bool bFull = ReadWriter(strFull, llFull);
    const bool bIncr = ReadWriter(strIncr, llIncr);
    std::string strChosen;
    if (bFull && bIncr)
        strChosen = llIncr > llFull ? strIncr : strFull;
    else if (bFull || bIncr)
        strChosen = bFull ? strFull : strIncr;
    else
    {
        // Neither tells its writer (both are set aside when loaded): the one the job ids point at.
        const std::string& strLast = m_bLastJobFull ? strFull : strIncr;
        const std::string& strOther = m_bLastJobFull ? strIncr : strFull;
        strChosen = FXFile::DoesFileExist(strLast) || !FXFile::DoesFileExist(strOther) ? strLast : strOther;
    }
    if (bFull && bIncr)
        LOG(3, "This full job takes the dir-change image [%s], which the later job wrote (job %lld, the other one "
            "job %lld)", strChosen.c_str(), (long long)std::max(llFull, llIncr), (long long)std::min(llFull, llIncr));
    else if (FXFile::DoesFileExist(strChosen == strFull ? strIncr : strFull))
        LOG(1, "The dir-change image [%s] is set aside: its closing line cannot be read. This full job takes [%s]",
            (strChosen == strFull ? strIncr : strFull).c_str(), strChosen.c_str());
    m_bPreceedingJobFull = strChosen == strFull;
    return strChosen;
}

std::string CScanJobFileSystem::TakeFullJobEarlierImage(const std::string& strImage)
{
    CZuError error = IncrementalDirChange::SetPreviousBackingFile(strImage);
    if (!error.IsError())
        return strImage;
    LOG(1,
        "The earlier dir-change image [%s] is set aside: %s. This full job collects every item and reports no "
        "deleted items against it",
        strImage.c_str(), error.AsString(eErrorOutputText).c_str());
    return std::string();
}

CZuError CScanJobFileSystem::WithOptionNamingWriter(CZuError error, const std::string& strImage,
                                                    const std::string& strFull) const
{
    int64_t llFirst = 1;
    int64_t llLast = 0;
    std::string strWhich;
    if (!IncrementalDirChange::GetEarlierImageWriters(strImage, llFirst, llLast, strWhich))
        return error;
    // The image's whole check made the refusal; its closing line alone tells the writer.
    int64_t llWriter = 0;
    std::string strSubclient;
    const bool bKnown =
        !CPathCacheSortedFile::ReadImageWriter(strImage, llWriter, strSubclient).IsError() && llWriter > 0;
    if (!bKnown)
    {
        // Refused for its damage while a job is named: no option helps.
        if (llFirst <= llLast)
            return error;
        return error.Push(FXLOC, "This job names no earlier job: give it -lf <the last full job's id> (or run a full job)");
    }
    // Refused for another cause than its writer.
    if ((llWriter >= llFirst && llWriter <= llLast) || (!strSubclient.empty() && strSubclient != SubclientName()))
        return error;
    bool bUnpromoted = false;
    error = WithUnpromotedScan(error, strImage, strFull, llWriter, llFirst, llLast, bUnpromoted);
    if (bUnpromoted)
        return error;
    return WithOptionNamingWriter(error, llWriter, strImage == strFull, llFirst > llLast, "image");
}

CZuError CScanJobFileSystem::RefuseBeforeUnpromotedImage(const std::string& strFull, const std::string& strIncr,
                                                         const std::string& strPrevious)
{
    if (GetBackupType() == 1 || m_llPendingWriter <= 0 || m_bAfterSynthFull || NamesNoEarlierJob())
        return CZuError::Success();
    // The image the comparison after the walk reads: a differential's is the full's, another
    // level's the full's when the incremental one is missing.
    const std::string& strImage = GetBackupType() != 4 && FXFile::DoesFileExist(strPrevious) ? strPrevious : strFull;
    SetEarlierImageWriters(strFull, strIncr, m_llLastFullJobId, m_llLastIncrJobId, false);
    int64_t llFirst = 1;
    int64_t llLast = 0;
    int64_t llWriter = 0;
    std::string strWhich;
    std::string strSubclient;
    if (!IncrementalDirChange::GetEarlierImageWriters(strImage, llFirst, llLast, strWhich) ||
        ReadEarlierWriter(strImage, llWriter, strSubclient).IsError() || llWriter <= 0 ||
        (llWriter >= llFirst && llWriter <= llLast) || (!strSubclient.empty() && strSubclient != SubclientName()))
        return CZuError::Success();
    CZuError error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                             "The %s [%s], which this job compares with after its walk, "
                                             "was written by job %lld, not by %s",
                                             EarlierStateKind(), strImage.c_str(), (long long)llWriter, strWhich.c_str());
    bool bUnpromoted = false;
    error = WithUnpromotedScan(error, strImage, strFull, llWriter, llFirst, llLast, bUnpromoted);
    return bUnpromoted ? error : CZuError::Success();
}

CZuError CScanJobFileSystem::WithUnpromotedScan(CZuError error, const std::string& strImage, const std::string& strFull,
                                                int64_t llWriter, int64_t llFirst, int64_t llLast, bool& bUnpromoted) const
{
    bUnpromoted = false;
    // The pending image is a later job's than the image's writer, and the one named when a job is.
    const int64_t llPending = m_llPendingWriter;
    if (llPending <= llWriter || (llFirst <= llLast && (llPending < llFirst || llPending > llLast)))
        return error;
    // Of the level whose image this is: a full's for the full's image, another level's otherwise.
    const int nLevel = CBackupPhaseStandIn::LevelOfJob(llPending);
    if (nLevel == 0 || (nLevel == 1) != (strImage == strFull))
        return error;
    bUnpromoted = true;
    return BackupPhaseNotRun(error, llPending, nLevel, EarlierStateKind(), m_ptrFileNameFactory->ConsolidatedDirChangeTemp());
}

CZuError CScanJobFileSystem::BackupPhaseNotRun(CZuError error, int64_t llPending, int nLevel, const char* pszKind,
                                               const std::string& strWaiting)
{
    static const char* const names[] = {"", "a full", "an incremental", "", "a differential"};
    return error
        .Push(FXLOC,
              "The backup phase of job %lld, %s (level %d), did not run after its scan: its %s "
              "was not promoted and waits in [%s]",
              (long long)llPending, nLevel >= 0 && nLevel <= 4 ? names[nLevel] : "", nLevel, pszKind, strWaiting.c_str())
        .Advise(EAdvice::eBackupPhaseNotRun, {std::to_string(llPending), std::to_string(nLevel)});
}

CZuError CScanJobFileSystem::WithOptionNamingWriter(CZuError error, int64_t llWriter, bool bFull, bool bNoneNamed,
                                                    const char* pszKept) const
{
    return KeptOfOtherJob(error, llWriter, bFull, bNoneNamed, m_bLastFullGivenAsZero, bFull ? m_llLastFullJobId : m_llLastIncrJobId,
                          pszKept);
}

CZuError CScanJobFileSystem::KeptOfOtherJob(CZuError error, int64_t llWriter, bool bFull, bool bNoneNamed, bool bLastFullZero,
                                            int64_t llNamed, const char* pszKept)
{
    const std::string strWriter = std::to_string(llWriter);
    const char* pszLevel = bFull ? "full" : "incremental";
    const char* pszOption = bFull ? "lf" : "li";
    if (bNoneNamed && bFull && bLastFullZero)
        return error.Push(FXLOC, "This job's -lf 0 names no last full job, so it has no earlier %s to take", pszKept)
            .Advise(EAdvice::eLastFullZero, {strWriter});
    if (bNoneNamed)
        return error.Push(FXLOC, "This job was given no last %s job (-%s), so it has no earlier %s to take", pszLevel,
                          pszOption, pszKept)
            .Advise(EAdvice::eNoLastJobGiven, {pszLevel, pszOption, strWriter});
    // What happened; the option that names the writer is what to do (said by the host).
    return error
        .Push(FXLOC, "The earlier %s kept is job %lld's, not that of the last %s job given (-%s %lld)", pszKept,
              (long long)llWriter, pszLevel, pszOption, (long long)llNamed)
        .Advise(EAdvice::eEarlierStateOfOtherJob, {strWriter, pszLevel, pszOption});
}

CZuError CScanJobFileSystem::CheckPreviousJobImageWriter(const std::string& strImage, const std::string& strFull) const
{
    int64_t llFirst = 1;
    int64_t llLast = 0;
    std::string strWhich;
    int64_t llWriter = 0;
    std::string strSubclient;
    // An image whose closing line cannot be read is refused by the comparison, which checks it
    // whole.
    if (!IncrementalDirChange::GetEarlierImageWriters(strImage, llFirst, llLast, strWhich) ||
        CPathCacheSortedFile::ReadImageWriter(strImage, llWriter, strSubclient).IsError())
        return CZuError::Success();
    // Another subclient's image would fail the comparison only after the whole walk.
    if (!strSubclient.empty() && strSubclient != SubclientName())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                       "The dir-change image [%s], which this job compares with after its walk, was "
                                       "written by job %lld for subclient %s, not for this job's subclient %s",
                                       strImage.c_str(), (long long)llWriter, strSubclient.c_str(),
                                       SubclientName().c_str());
    if (llWriter >= llFirst && llWriter <= llLast)
        return CZuError::Success();
    CZuError error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData,
                                             "The dir-change image [%s], which this job compares with after its "
                                             "walk, was written by job %lld, not by %s",
                                             strImage.c_str(), (long long)llWriter, strWhich.c_str());
    return WithOptionNamingWriter(error, strImage, strFull);
}
