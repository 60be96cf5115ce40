#include "Scan/Dirchange/CScanJobFileSystemSQLiteDirchange.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/JobManager/CBackupPhaseStandIn.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Platform/Storage/CContentContainer.h"
#include "Platform/Storage/CContentContainerOwner.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CPhaseWorkFiles.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScanJobFileSystemPrivate.h"
#include "Scan/CSubclientContent.h"
#include "Scan/Dirchange/CSQLiteDirchangeCtx.h"
#include "Scan/Dirchange/CSQLiteDirchangeIndex.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
// Why the previous store is not compared with, as the notice of every item counted new says it
// after the store's name.
std::string WhyStoreNotUsed(const std::string& strStore, const CZuError& error)
{
    struct stat status;
    const bool bExamined = ::lstat(strStore.c_str(), &status) == 0;
    const std::string strWhy = bExamined ? CTrustedPath::WhyUntrustedFile(status) : "";
    if (bExamined && !S_ISREG(status.st_mode))
        return "is " + strWhy + ", not a store";
    if (FXErrorUtil::IsWin32(error, FXWin32::kAccessDenied) && !strWhy.empty())
        return "is " + strWhy + ", so an account other than the agent's may have changed it";
    return "is incomplete or damaged (" + error.AsString(eErrorOutputText) + ")";
}

// The job and subclient a store records as its writer; none (0, no subclient) when there is no
// store or it records none (an older version's, or one a scan did not close whole). A store that
// cannot be read: the read's error.
CZuError WriterOfStore(const std::string& strStore, std::string& strSubclient, int64_t& llJobId)
{
    CZuError error = KJ::CContentContainer::ReadWriter(strStore, strSubclient, llJobId);
    if (!FXErrorUtil::IsFileNotFound(error) && !FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
        return error;
    strSubclient.clear();
    llJobId = 0;
    return CZuError::Success();
}
}  // namespace

CScanJobFileSystemSQLiteDirchange::CScanJobFileSystemSQLiteDirchange() : m_bUsesStore(false) {}

CScanJobFileSystemSQLiteDirchange::~CScanJobFileSystemSQLiteDirchange() {}

std::string CScanJobFileSystemSQLiteDirchange::AsString() const
{
    return CScanJobFileSystem::AsString() + "/SQLiteDirchange";
}

CZuError CScanJobFileSystemSQLiteDirchange::SetPreviousStore(const std::string& strFull, const std::string& strIncr)
{
    m_bPreceedingJobFull = m_bLastJobFull;
    std::string strPrevious = m_bPreceedingJobFull ? strFull : strIncr;
    LOG(0, "Last job was %sa full job", m_bPreceedingJobFull ? "" : "not ");
    if (GetBackupType() != 1 && m_bAfterSynthFull && !m_bPreceedingJobFull)
    {
        LOG(0, "AfterSynthFull flag ON, renaming [%s] to [%s]", strIncr.c_str(), strFull.c_str());
        CZuError error = FXFile::QDMoveFileEx(strIncr, strFull, 1);
        if (error.IsError())
            LOG(-1, "Failed to rename [%s] to [%s], error=%s", strIncr.c_str(), strFull.c_str(),
                error.AsString(eErrorOutputText).c_str());
        strPrevious = strFull;
    }
    if (FXFile::DoesFileExist(strPrevious))
        m_ptrScanJobCallback->SetPreviousJobDirChangePath(strPrevious);
    if (GetBackupType() == 4)
        strPrevious = strFull;
    SetEarlierImageWriters(strFull, strIncr, m_llLastFullJobId, m_llLastIncrJobId, m_bAfterSynthFull);
    int64_t llOneOff = 0;
    int64_t llBefore = 0;
    const std::string strBefore = StoreBeforeOneOff(strFull, strPrevious, llOneOff, llBefore);
    if (llOneOff > 0)
    {
        // The one-off run left no state: every item counts new (the walk collects every item), and
        // the store of the regular job before it, when there is one, finds the deleted items.
        const std::string strImage = m_ptrFileNameFactory->DirChangeImage(strPrevious == strFull ? 1 : 2);
        IncrementalDirChange::SetEarlierImageWriters(
            strImage, llOneOff, llOneOff, FXErrorUtil::Format("the one-off job %lld", (long long)llOneOff));
        NoteEarlierImageNotUsed("dir-change image", strImage, CPathCacheSortedFile::OneOffWriterText(llOneOff), strBefore,
                                true, llBefore);
        m_nRefTime = 0;
        if (CBagPtr ptrBag = GetOptionsBag())
            SXScannerConfigurationBagId::idReferenceTime.Write(*ptrBag, m_nRefTime);
        strPrevious = strBefore;
    }
    if (llOneOff > 0 && strPrevious.empty())
        LOG(0, "No store of a job before the one-off job %lld: every item counts as new", (long long)llOneOff);
    else if (!FXFile::DoesFileExist(strPrevious))
    {
        LOG(-1, "previous dir change [%s] not found", strPrevious.c_str());
        NoteEarlierImageNotUsed("SQLite change store", strPrevious, WhyNotFound(strPrevious));
    }
    else
    {
        // The store is taken only from the jobs the job manager names, as the image is: a whole
        // store of another job or subclient would hide moved-in files or name existing folders
        // deleted. An incomplete or damaged one is left to the comparison, which counts
        // everything as new then.
        int64_t llFirst = 1, llLast = 0;
        std::string strWhich = "no job";
        // Both paths were named just above; an unnamed one would leave the range empty.
        if (!IncrementalDirChange::GetEarlierImageWriters(strPrevious, llFirst, llLast, strWhich))
            LOG(-1, "No job is named whose store [%s] this job may take", strPrevious.c_str());
        const KJ::CContentContainerOwner owner(SubclientOfStore(), llFirst, llLast, strWhich);
        m_ptrSQLiteDirchange->SetPreviousDirchangeOwner(owner);
        // Its mark and form here; its pages while the scan runs (the comparison waits for them).
        const CZuError whole = KJ::CContentContainer::CheckComplete(strPrevious, false);
        if (whole.IsError())
            NoteEarlierImageNotUsed("SQLite change store", strPrevious,
                                    WhyStoreNotUsed(strPrevious, whole));
        else
        {
            m_ptrSQLiteDirchange->SetPreviousDirchangeWhole();
            CZuError error = owner.Check(strPrevious);
            if (error.IsError())
            {
                CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kFileOpenFailed);
                cause << strPrevious.c_str();
                std::shared_ptr<ISendEventInterface> ptrEvents = ISendEventInterface::GetInstance();
                if (ptrEvents)
                    ptrEvents->SetPendingCause(cause, 0);
                // Without a job named the refusal says so itself.
                if (llFirst <= llLast)
                    error.Push(FXLOC, "This job takes its previous store from %s", strWhich.c_str());
                // Refused on the job ids alone: the option that names its writer is what to do.
                std::string strWriterSubclient;
                int64_t llWriter = 0;
                if (!KJ::CContentContainer::ReadWriter(strPrevious, strWriterSubclient, llWriter).IsError() && llWriter > 0 &&
                    strWriterSubclient == SubclientOfStore() && (llWriter < llFirst || llWriter > llLast))
                    error = WithOptionNamingWriter(error, llWriter, strPrevious == strFull, llFirst > llLast, "store");
                return error.Push(FXLOC, "failed to set previous DirChange");
            }
            // A full job compares with nothing.
            if (GetBackupType() != 1)
                error = m_ptrSQLiteDirchange->StartPreviousDirchangeCheck(
                    strPrevious, [this, strPrevious](const CZuError& damaged) {
                        NoteEarlierImageNotUsed("SQLite change store", strPrevious,
                                                WhyStoreNotUsed(strPrevious, damaged));
                    });
            if (error.IsError())
                return error.Push(FXLOC, "failed to set previous DirChange");
        }
        m_ptrSQLiteDirchange->SetPreviousDirchangeName(strPrevious);
    }
    m_ptrScanJobCallback->SetReferenceDirChangePath(strPrevious);
    m_ptrScanJobCallback->SetReferenceTime(m_nRefTime);
    return CZuError::Success();
}

std::string CScanJobFileSystemSQLiteDirchange::StoreBeforeOneOff(const std::string& strFull, const std::string& strPrevious,
                                                                  int64_t& llOneOff, int64_t& llWriter) const
{
    llOneOff = 0;
    llWriter = 0;
    if (GetBackupType() == 1 || m_bAfterSynthFull || NamesNoEarlierJob())
        return std::string();
    // The one-off job the job ids name for the store at strStore of level uLevel; 0 when they name
    // a regular job (or none).
    auto namedOneOff = [this](const std::string& strStore, uint32_t uLevel) {
        int64_t llFirst = 1, llLast = 0, llMarked = 0;
        std::string strWhich;
        if (!IncrementalDirChange::GetEarlierImageWriters(strStore, llFirst, llLast, strWhich) || llLast <= 0 ||
            !IsOneOffImage(m_ptrFileNameFactory->DirChangeImage(uLevel), llMarked) || llMarked != llLast)
            return int64_t(0);
        return llMarked;
    };
    const bool bFullLevel = strPrevious == strFull;
    llOneOff = namedOneOff(strPrevious, bFullLevel ? 1 : 2);
    if (llOneOff <= 0)
        return std::string();
    // The jobs whose store may stand in: for the level's store, a job before the one-off one (an
    // incremental's not before the last full job); for the full's, the last full job, or a job
    // before it when that one is a one-off run too.
    struct SCandidate
    {
        std::string strStore;
        int64_t llFirst;
        int64_t llLast;
    };
    std::vector<SCandidate> candidates{
        {strPrevious, bFullLevel ? 1 : std::max<int64_t>(1, m_llLastFullJobId), llOneOff - 1}};
    if (!bFullLevel)
    {
        const int64_t llFullOneOff = namedOneOff(strFull, 1);
        if (llFullOneOff > 0)
            candidates.push_back({strFull, 1, llFullOneOff - 1});
        else if (m_llLastFullJobId > 0)
            candidates.push_back({strFull, m_llLastFullJobId, m_llLastFullJobId});
    }
    for (const SCandidate& candidate : candidates)
    {
        std::string strSubclient;
        int64_t llJob = 0;
        if (candidate.llFirst > candidate.llLast)
            continue;
        // A store that cannot be read stands in for nothing: the next candidate may, else every
        // item counts as new and the notice says that deleted items go unreported. The log says
        // why the store was passed by.
        const CZuError error = WriterOfStore(candidate.strStore, strSubclient, llJob);
        if (error.IsError())
            LOG(-1, "The SQLite change store [%s] does not stand in for the state of the one-off job %lld: %s",
                candidate.strStore.c_str(), (long long)llOneOff, error.AsString(eErrorOutputText).c_str());
        if (error.IsError() || strSubclient != SubclientOfStore() || llJob < candidate.llFirst || llJob > candidate.llLast)
            continue;
        IncrementalDirChange::SetEarlierImageWriters(
            candidate.strStore, candidate.llFirst, candidate.llLast,
            FXErrorUtil::Format("a job of subclient %s before the one-off job %lld", SubclientOfStore().c_str(),
                                (long long)llOneOff));
        llWriter = llJob;
        return candidate.strStore;
    }
    return std::string();
}

std::string CScanJobFileSystemSQLiteDirchange::SubclientOfStore() const
{
    return SubclientName();
}

CZuError CScanJobFileSystemSQLiteDirchange::Prepare_EarlierImage(const std::string& strFull, const std::string& strIncr,
                                                                 std::string& strPrevious)
{
    // The previous store is taken once the pending store is open (SetPreviousStore); the one the
    // job ids point at is named here for the check made before the pending store is replaced.
    strPrevious = m_bLastJobFull ? strFull : strIncr;
    return CZuError::Success();
}

CZuError CScanJobFileSystemSQLiteDirchange::UnpromotedPendingWriter(int64_t& llWriter) const
{
    // The backup phase copies the pending store, so the store stays after its promotion: it is
    // promoted when the backup phase's record beside it names its writer, or (a backup phase of
    // an older version writes none) when a promoted store is its copy, which names the same
    // writer. A store of an older version names no writer and tells nothing. Only a store closed
    // whole names its writer: one that is not (a killed scan's) is none to promote.
    llWriter = 0;
    const std::string strPending = m_ptrFileNameFactory->ConsolidatedDirChangeTemp();
    std::string strSubclient;
    int64_t llPending = 0;
    CZuError error = WriterOfStore(strPending, strSubclient, llPending);
    if (error.IsError() || llPending <= 0 || strSubclient != SubclientOfStore())
        return error;
    int64_t llRecorded = 0;
    error = CBackupPhaseStandIn::PromotedStoreJob(strPending, llRecorded);
    if (error.IsError() || llRecorded == llPending)
        return error;
    for (uint32_t uLevel : {1u, 2u})
    {
        int64_t llPromoted = 0;
        error = WriterOfStore(m_ptrFileNameFactory->ConsolidatedDirChange(uLevel), strSubclient, llPromoted);
        if (error.IsError() || llPromoted == llPending)
            return error;
    }
    llWriter = llPending;
    return CZuError::Success();
}

CZuError CScanJobFileSystemSQLiteDirchange::ReadEarlierWriter(const std::string& strPath, int64_t& llJobId,
                                                              std::string& strSubclient) const
{
    return KJ::CContentContainer::ReadWriter(strPath, strSubclient, llJobId);
}

CZuError CScanJobFileSystemSQLiteDirchange::Prepare_DirChangeIndex(const std::string& strFull, const std::string& strIncr,
                                                                   std::string /*strPrevious*/)
{
    // A pending store of an earlier attempt would keep its rows and collect marks: this attempt
    // starts from an empty one (with its journal files).
    const std::string strPending = m_ptrFileNameFactory->ConsolidatedDirChangeTemp();
    std::string strFolder, strName;
    FXErrorUtil::Ignore(FXPath::SplitParentPath(strPending, strFolder, strName), FXLOC, "the name is the factory's");
    CZuError error = FXFile::DeleteMatchingFiles(strFolder, strName + "*", 0);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot remove the pending Dirchange [%s] of an earlier attempt", strPending.c_str());
    // The store records the job's level for the phase after the scan (any other type: none).
    const uint64_t ullLevel = GetBackupType();
    const int nLevel = ullLevel == 1 || ullLevel == 2 || ullLevel == 4 ? int(ullLevel) : 0;
    error = CSQLiteDirchangeCtx::Init(strPending, SubclientOfStore(), m_llJobId, nLevel);
    if (!error.IsError())
        error = CSQLiteDirchangeCtx::GetDirchange(m_ptrSQLiteDirchange);
    if (error.IsError())
        return error.Push(FXLOC);
    m_bUsesStore = true;
    std::vector<std::string> roots;
    if (m_ptrSubclientContent && m_ptrSubclientContent->GetConfiguration())
        for (const std::string& strEntry : m_ptrSubclientContent->GetConfiguration()->ScanContent)
            roots.push_back(CPhaseWorkFiles::ContentRootOf(strEntry));
    m_ptrSQLiteDirchange->SetContentRoots(roots);
    IncrementalDirChange::SetIndex(std::make_shared<CSQLiteDirchangeIndex>(m_ptrSQLiteDirchange));
    error = SetPreviousStore(strFull, strIncr);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystemSQLiteDirchange::Cleanup_FlushDirchangeToDisk()
{
    if (!m_ptrSQLiteDirchange)
        return CScanJobFileSystem::Cleanup_FlushDirchangeToDisk();
    CZuError error = m_ptrSQLiteDirchange->FlushBuffer();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystemSQLiteDirchange::Cleanup_ProcessFailedFiles()
{
    if (!m_ptrSQLiteDirchange)
        return CScanJobFileSystem::Cleanup_ProcessFailedFiles();
    LOG(0, "No Failed file processing currently for SQLiteDB");
    return CZuError::Success();
}

CZuError CScanJobFileSystemSQLiteDirchange::Cleanup_RenameDCAndOtherImportantFiles()
{
    // The pending store is renamed only once it is closed whole (its journal goes with it).
    if (m_ptrSQLiteDirchange && m_bAfterSynthFull)
        CloseStore();
    CZuError error = CScanJobFileSystem::Cleanup_RenameDCAndOtherImportantFiles();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobFileSystemSQLiteDirchange::Cleanup_CloseDirchange()
{
    if (!m_bUsesStore)
        return CScanJobFileSystem::Cleanup_CloseDirchange();
    if (m_ptrSQLiteDirchange)
        CloseStore();
    return CZuError::Success();
}

void CScanJobFileSystemSQLiteDirchange::CloseStore()
{
    IncrementalDirChange::SetIndex(nullptr);
    m_ptrSQLiteDirchange.reset();
    CZuError error = CSQLiteDirchangeCtx::Close();
    if (error.IsError())
        LOG(-1, "Closing the SQLite Dirchange failed; the store stays incomplete: %s", error.AsString().c_str());
}
