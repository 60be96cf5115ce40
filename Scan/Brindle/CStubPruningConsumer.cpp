/*
 * Decides whether a stub on disk has expired and, if so, deletes it and records the deletion.
 * IsStub only sorts items and answers false in doubt. Process turns away stubs it may not act on,
 * tests the archive file first and the age second, and hands an expired stub to RemoveStub, which
 * checks the file afresh through an open descriptor before it goes. m_lock guards the counts, the
 * allowed ids and the cached archive-file answers; the record's lock serialises removals and is
 * taken first where both are held. Once recording fails, the record is stopped and later stubs are
 * kept.
 */
#include "Scan/Brindle/CStubPruningConsumer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CAutoTimeCounter.h"
#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/HSM/CHsmStep.h"
#include "Platform/HSM/CHsmInodeLock.h"
#include "Platform/HSM/CHsmRecallFile.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "Platform/Index/ArMgrClientAPI.h"
#include "Platform/Index/RealmsetMapper.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Scan/Brindle/CArchiveDeleteConsumer.h"
#include "Scan/Brindle/CArchiveLeasedRemoval.h"
#include "Scan/Brindle/CLinkReachedRemoval.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const int kCounterArchiveFileCheck = 11;
const int64_t kSecondsPerDay = 86400;

// Access time is left out, because merely reading the file may move it. The change time is
// compared to the nanosecond, as it also betrays a write after which somebody set the modification
// time back.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_mode == b.st_mode;
}

// Compares the full set of fields, so a file stubbed again with another archive file or migration
// time counts as a different stub even under the same name and owner.
bool SameStub(const CStubObject& a, const CStubObject& b)
{
    return a.bStubTypeOne == b.bStubTypeOne && a.strAppGUID == b.strAppGUID && a.nAppId == b.nAppId &&
           a.nArchiveRef1 == b.nArchiveRef1 && a.nArchiveRef2 == b.nArchiveRef2 && a.nArchiveRef3 == b.nArchiveRef3 &&
           a.nMigrationTime == b.nMigrationTime;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    // Without this return a blank text would reach substr with npos as its start, which throws.
    // For "  12 " the first kept index is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
}  // namespace

// The mapper and the client may come out null when memory is short; that is reported by
// IsAFilePruned when it needs them. A null record is accepted too, but RemoveStub then keeps every
// stub.
CStubPruningConsumer::CStubPruningConsumer(int64_t llJobId, const std::string& strAppGUID, uint64_t ullAppId,
                                           const CArchiveStubPruningRecordPtr& ptrRecord,
                                           const CStubEvaluatorPtr& ptrStubEvaluator, const CBagPtr& ptrBag)
    : m_ptrStubEvaluator(ptrStubEvaluator),
      m_ptrRealmsetMapper(MakeNoThrow<RealmsetMapper>()),
      m_ptrArMgrClient(MakeNoThrow<ArMgrClientAPI>()),
      m_strAppGUID(strAppGUID),
      m_ullAppId(ullAppId),
      m_ptrBag(ptrBag),
      m_ptrRecord(ptrRecord)
{
    LOG(0, "Current SC ID=[%lu], GUID=[%s], job %lld", (unsigned long)m_ullAppId, m_strAppGUID.c_str(), (long long)llJobId);
    if (m_ptrRecord)
        m_strPrunedStubList = m_ptrRecord->GetListPath();
}

// The counts are read without m_lock, so no other thread may still be working with the consumer
// when it is destroyed.
CStubPruningConsumer::~CStubPruningConsumer()
{
    if (m_ullPrunedCount != 0)
        LOG(0, "Total [%lu] stubs pruned as they matched pruning criteria", (unsigned long)m_ullPrunedCount);
    if (m_ullKeptCount != 0)
        LOG(0, "Total [%lu] files with stub data kept as they no longer match it", (unsigned long)m_ullKeptCount);
}

uint64_t CStubPruningConsumer::GetPrunedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ullPrunedCount;
}

uint64_t CStubPruningConsumer::GetKeptCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ullKeptCount;
}

// Counts the file as kept and returns an error in each case, so a caller can return the result
// directly. It takes m_lock, which is not recursive, so it must not be called with that lock held;
// RemoveStub calls it under the record's lock, which is a different one.
CZuError CStubPruningConsumer::KeptAsNoStub(const std::string& strPath, const std::string& strWhy)
{
    LOG(0, "Stub '%s' kept: %s", strPath.c_str(), strWhy.c_str());
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_ullKeptCount;
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Stub '%s' kept: %s", strPath.c_str(), strWhy.c_str());
}

bool CStubPruningConsumer::IsStub(const CItemPtr& ptrItem)
{
    if (!m_ptrStubEvaluator)
        return false;
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    struct stat status;
    KJHSMStubIdentity::EState eState = KJHSMStubIdentity::eNoMark;
    std::string strBlob, strWhy;
    ReparseData data;
    // A file that cannot be examined is not pruned: it goes on as the file it seems to be.
    CZuError error = KJHSMStubIdentity::OfPath(strPath, status, eState, strBlob, data, strWhy);
    if (error.IsError())
    {
        LOG(-1, "Whether [%s] is a stub cannot be told; it is not pruned: %s", strPath.c_str(), error.AsString().c_str());
        return false;
    }
    // No mark means an ordinary file, which is the common case and is not logged.
    if (eState == KJHSMStubIdentity::eNoMark)
        return false;
    if (eState == KJHSMStubIdentity::eDiffers)
    {
        FXErrorUtil::Ignore(KeptAsNoStub(strPath, strWhy), FXLOC, "the file is no stub; the chain goes on with it");
        return false;
    }
    CStubObjectPtr ptrStub;
    error = m_ptrStubEvaluator->Identify(ptrItem, ptrStub);
    if (error.IsError())
    {
        LOG(-1, "The stub [%s] cannot be identified; it is not pruned: %s", strPath.c_str(), error.AsString().c_str());
        return false;
    }
    // Identify may succeed and still leave the pointer null; such an item is not treated as a
    // stub.
    return bool(ptrStub);
}

// Tells whether this job may prune stubs of another app id. The setting's name carries the
// realmset id and the job's own app id: for realmset 2 and app 45 it is
// "AdditionalStubPruning:2:45", and the value "12, 17" then admits stubs of apps 12 and 17.
CZuError CStubPruningConsumer::ShouldPruneOtherSCStubs(const CItemPtr& ptrItem, const CStubObject& stub, bool& bAllowed)
{
    bAllowed = false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bAllowedLoaded)
    {
        // Set before the read, so a missing setting is not looked up again for each stub. A change
        // of the setting during the job goes unseen.
        m_bAllowedLoaded = true;
        const uint64_t ullRealmsetId = idOptionsRealmsetId.ReadOr(m_ptrBag, 2);
        const std::string strName =
            FXString::Format("AdditionalStubPruning:%lld:%ld", (long long)ullRealmsetId, (long)m_ullAppId);
        std::string strValue;
        QDPlatformInfo settings;
        if (settings.getString("FileSystemAgent", strName, strValue))
        {
            LOG(0, "Registry key %s=[%s] is configured on FileSystemAgent section.", strName.c_str(), strValue.c_str());
            for (const std::string& strPiece : FXString::Split(strValue, ","))
                if (!Trim(strPiece).empty())
                    m_setAllowedAppIds.insert(Trim(strPiece));
        }
    }
    if (m_setAllowedAppIds.empty())
        return CZuError::Success();
    // The ids are compared as text: an entry "012" does not admit app 12.
    if (m_setAllowedAppIds.count(std::to_string((long)stub.nAppId)) != 0)
    {
        bAllowed = true;
        LOG(7, "Stub [%s] from other SC AppId=[%ld] can be pruned in this job if it matches expiration criteria",
            ptrItem->GetSourceFullyQualifiedItemName().c_str(), (long)stub.nAppId);
    }
    return CZuError::Success();
}

// Asks the archive manager whether the archive file behind a stub is gone, and remembers the
// answer for the other stubs of that file. Failures are returned without being cached, so the next
// stub of the file asks again. bPruned is set only on success.
CZuError CStubPruningConsumer::IsAFilePruned(uint64_t ullRef1, uint64_t ullRef2, uint64_t ullRef3, bool& bPruned)
{
    CAutoTimeCounter timer(CScanPerformanceCounter::CounterOf(kCounterArchiveFileCheck));
    // The lock is held over the query, so that each archive file is asked about once.
    std::lock_guard<std::mutex> guard(m_lock);
    const PrunedAF key(ullRef1, ullRef2, ullRef3);
    auto cached = m_mapPrunedAF.find(key);
    if (cached != m_mapPrunedAF.end())
    {
        bPruned = cached->second;
        return CZuError::Success();
    }
    if (!m_ptrRealmsetMapper || !m_ptrArMgrClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "archive manager client");
    // A realmset number the mapper does not know is never taken for another realmset: the archive
    // manager's "no copy there" would then delete a stub whose copy exists.
    const uint64_t ullRealmsetId = m_ptrRealmsetMapper->numberToId(ullRef1);
    if (ullRealmsetId == 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Checking AFile(%lu, %lu, %lu) failed - realmset number %lu is unknown",
                                       (unsigned long)ullRef1, (unsigned long)ullRef2, (unsigned long)ullRef3,
                                       (unsigned long)ullRef1);
    QDA_GetCopyIdByAfileCopyPrec50Req_t request;
    // The request takes the reference in reverse: the third value first, then the second, then the
    // realmset id, which is the mapped id and not the number stored in the stub.
    request.field1 = ullRef3;
    request.field2 = ullRef2;
    request.field3 = ullRealmsetId;
    QDA_GetCopyIdByAfileCopyPrec50Resp_t response;
    const int status = m_ptrArMgrClient->getAfileCopy(request, response);
    if (status != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Checking AFile(%lu, %lu, %lu) failed - %d", (unsigned long)ullRef1,
                                       (unsigned long)ullRef2, (unsigned long)ullRef3, status);
    // An all-zero answer has to be singled out, because its zero field1 would otherwise read as
    // "pruned" below and cost a stub whose data may still exist.
    const bool bEmpty = response.field1 == 0 && response.field2 == 0 && response.field3 == 0 && response.field4 == 0 &&
                        response.field5 == 0 && response.field6 == 0 && response.field7 == 0 && response.field8 == 0;
    if (bEmpty)
        LOG(0, "AFile(%lu, %lu, %lu): the archive manager gave an empty answer, its stubs are kept", (unsigned long)ullRef1,
            (unsigned long)ullRef2, (unsigned long)ullRef3);
    // A non-empty answer means pruned when field1 is 0 or field8 is 1. The "kept" verdict of an
    // empty answer is cached as well, so it holds for as long as this consumer lives.
    bPruned = !bEmpty && (response.field1 == 0 || response.field8 == 1);
    m_mapPrunedAF[key] = bPruned;
    LOG(5, "AFile(%lu, %lu, %lu) %s", (unsigned long)ullRef1, (unsigned long)ullRef2, (unsigned long)ullRef3,
        bPruned ? "has been pruned" : "is not pruned yet");
    return CZuError::Success();
}

// Success means that the stub has been removed; a stub that is kept, for whatever reason, comes
// back as an error. The checks that keep a stub run before the expiry rules, so no retention
// setting can override them.
CZuError CStubPruningConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    if (!m_ptrStubEvaluator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No stub evaluator");
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    // Through a link a user made, only a stub that user could remove.
    CZuError refused = CLinkReachedRemoval::MayActOn(*ptrItem);
    if (refused.IsError())
    {
        LOG(0, "Stub '%s' kept: %s", strPath.c_str(), refused.AsString(eErrorOutputText).c_str());
        return refused.Push(FXLOC);
    }
    // Stub data the file no longer matches makes no stub: the file stays, whatever its age.
    {
        struct stat status;
        KJHSMStubIdentity::EState eState = KJHSMStubIdentity::eNoMark;
        std::string strBlob, strWhy;
        ReparseData data;
        CZuError error = KJHSMStubIdentity::OfPath(strPath, status, eState, strBlob, data, strWhy);
        // A failed examination does not end the call here: RemoveStub repeats the check on the
        // open file and keeps the stub if it fails there.
        if (!error.IsError() && eState == KJHSMStubIdentity::eDiffers)
            return KeptAsNoStub(strPath, strWhy);
    }
    // A stub under a recall's temporary name (or in its private folder) was taken out of its name
    // by a recall that stopped right after its exchange: the next recall finishes that recall
    // (CHsmExchangedRecall).
    uint64_t ullInode = 0;
    // The last path component is tested. For "/data/a.txt" the slash is at 5, so the name starts
    // at 6; without a slash, npos + 1 wraps to 0 and the whole text is used.
    if (CHsmRecallFile::IsStoppedRecallName(strPath.substr(strPath.rfind('/') + 1), ullInode))
    {
        LOG(0, "Stub '%s' kept: a recall of it stopped once it had put the recalled file in its place; the next recall finishes it",
            strPath.c_str());
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationInProgress, "Stub '%s' kept: a recall of it stopped", strPath.c_str());
    }
    CStubObjectPtr ptrStub;
    CZuError error = m_ptrStubEvaluator->Identify(ptrItem, ptrStub);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrStub)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No stub identified");
    const CStubObject& stub = *ptrStub;

    // A stub is foreign when it names another GUID or when its app id differs, so a matching GUID
    // alone is not enough; a stub without a GUID is judged by app id. Type-one stubs skip both
    // tests. An app id left at -1 becomes the largest unsigned value and matches no ordinary id.
    const bool bOtherSC = !stub.bStubTypeOne && ((!stub.strAppGUID.empty() && stub.strAppGUID != m_strAppGUID) ||
                                                 uint64_t(stub.nAppId) != m_ullAppId);
    if (bOtherSC)
    {
        bool bAllowed = false;
        FXErrorUtil::Ignore(ShouldPruneOtherSCStubs(ptrItem, stub, bAllowed), FXLOC, "it always succeeds");
        if (!bAllowed)
        {
            const std::string strWhy =
                stub.strAppGUID.empty()
                    ? FXString::Format("Stub's AppID=[%lu] != current AppID=[%lu]", (unsigned long)stub.nAppId,
                                       (unsigned long)m_ullAppId)
                    : "Stub's AppGUID=[" + stub.strAppGUID + "] != current AppGUID=[" + m_strAppGUID + "]";
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported, "Not pruning Brindle stub from another SC %s", strWhy.c_str());
        }
    }

    // Without a bag both stay false, and the option read further down stays 0, so nothing expires.
    bool bHonor = false;
    bool bDisable = false;
    if (m_ptrBag)
    {
        idHonorArchiveRetentionStubPruning.TryRead(*m_ptrBag, bHonor);
        idDisableStubPruning.TryRead(*m_ptrBag, bDisable);
    }
    bool bPruned = false;
    std::string strReason;
    // The archive-file test is for the job's own stubs. A foreign stub admitted by the setting can
    // expire by age alone.
    if (bHonor && !bDisable && !bOtherSC)
    {
        error = IsAFilePruned(stub.nArchiveRef1, stub.nArchiveRef2, stub.nArchiveRef3, bPruned);
        if (error.IsError())
            return error.Push(FXLOC);
        if (bPruned)
            strReason = FXString::Format("ArchiveFile(%lu, %lu, %lu) is pruned", (unsigned long)stub.nArchiveRef1,
                                         (unsigned long)stub.nArchiveRef2, (unsigned long)stub.nArchiveRef3);
    }
    // The age is looked at only when the archive file has not already settled the matter. With
    // pruning disabled neither test runs, and the stub falls through to "is not pruned".
    if (!bDisable && !bPruned)
    {
        uint64_t ullDays = 0;
        uint64_t ullOption = 0;
        if (m_ptrBag)
        {
            idStubPruningRetentionTime.TryRead(*m_ptrBag, ullDays);
            idStubPruningOptions.TryRead(*m_ptrBag, ullOption);
        }
        // Option 1 goes by modification time, 2 by access time and 3 by migration time; another
        // value prunes nothing by age. The option minus one indexes both text tables, so a new
        // option needs an entry in each.
        if (ullOption >= 1 && ullOption <= 3)
        {
            const int64_t llNow = CTimeStamp::Now().AsUnixTime();
            LOG(3, "Current Time [%lu]", (unsigned long)llNow);
            const int64_t llRetention = int64_t(ullDays) * kSecondsPerDay;
            static const char* const kNames[] = {"modified", "access", "migration"};
            static const char* const kTraces[] = {
                "File [%s] mtime =[%lld], stub retention time=[%llu], modification time diff = [%lld]",
                "File [%s] atime =[%lld], stub retention time=[%llu], access time diff = [%lld]",
                "File [%s] migration time =[%lld], stub retention time=[%llu], migration time diff = [%lld]"};
            // For option 3 the evaluator must have filled in the migration time: a 0 would count
            // as 1970 and look long expired.
            const int64_t llReference = ullOption == 1   ? ptrItem->GetLastWriteTime().AsUnixTime()
                                        : ullOption == 2 ? ptrItem->GetLastAccessTime().AsUnixTime()
                                                         : stub.nMigrationTime;
            const int64_t llAge = llNow - llReference;
            // The limit itself counts as expired: 30 days are 2592000 seconds, and a stub of
            // exactly that age is pruned. A reference time in the future gives a negative age,
            // which stays below a retention of 0 or more.
            bPruned = llAge >= llRetention;
            strReason = FXString::Format("Stub has past its expiry based on %s time (%llu >= %lld, day limits [%lu])",
                                         kNames[ullOption - 1], (unsigned long long)llAge, (long long)llRetention,
                                         (unsigned long)ullDays);
            LOG(3, kTraces[ullOption - 1], strPath.c_str(), (long long)llReference, (unsigned long long)llRetention,
                (long long)llAge);
        }
    }
    if (!bPruned)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "%s is not pruned", strPath.c_str());

    error = RemoveStub(ptrItem, stub, strReason);
    if (error.IsError())
    {
        LOG(0, "Failed to remove stub '%s', error=[%s]", strPath.c_str(), error.AsString(eErrorOutputText).c_str());
        return error.Push(FXLOC);
    }
    LOG(0, "Stub '%s' pruned, reason [%s]", strPath.c_str(), strReason.c_str());
    return CZuError::Success();
}

// Works in a fixed order: check the file, write the intent, take the lease, remove, then report.
// The intent is on record before the stub can vanish, so an interruption leaves a trace for the
// next attempt. An error means that the stub was kept; a failure after the removal is logged and
// does not change the result.
CZuError CStubPruningConsumer::RemoveStub(const CItemPtr& ptrItem, const CStubObject& identified, const std::string& strReason)
{
    const std::string& strPath = ptrItem->GetSourceFullyQualifiedItemName();
    if (!m_ptrRecord)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No record of pruned stubs; '%s' is kept", strPath.c_str());
    // The folder is reached from "/" without following a link on the way.
    auto_handle folder;
    std::string strName;
    CZuError error = CArchiveDeleteConsumer::OpenParentFolder(strPath, nullptr, folder, strName);
    if (error.IsError())
        return error.Push(FXLOC, "Stub '%s' kept", strPath.c_str());
    struct stat before = {};
    // The last component is not followed either: a symbolic link put in the stub's place is seen
    // as a link and fails the regular-file test below.
    if (fstatat(folder.get(), strName.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "stat(%s)", strPath.c_str());
    if (!S_ISREG(before.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Stub '%s' is no longer a regular file, kept", strPath.c_str());

    // Held to the end of the method, so removals run one at a time and a failure to record in one
    // thread is seen by the next before it touches its own stub.
    std::lock_guard<std::mutex> guard(m_ptrRecord->Lock());
    if (m_ptrRecord->IsStopped())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, m_ptrRecord->GetCause(),
                                               "Stub pruning stopped; '%s' is kept", strPath.c_str());
    // The file itself: still the stub, unchanged since it became one, and no stubbing or recall
    // run at work on it (their lock is held until the file is gone).
    // A stub is looked at for an opener before it is moved aside for its unlink: a rename moves
    // its change time, by which a seal of the earlier layout knows it.
    CHsmInodeLock own(before.st_dev, before.st_ino);
    CArchiveLeasedRemoval removal(folder.get(), strName, strPath, CArchiveLeasedRemoval::eStub);
    error = removal.Open();
    if (error.IsError())
        return error.Push(FXLOC, "Stub '%s' kept", strPath.c_str());
    struct stat opened = {};
    if (fstat(removal.Descriptor(), &opened) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fstat(%s)", strPath.c_str());
    // Between the look by name and the open, another file may have taken the name; the descriptor
    // must show the very file that was examined.
    if (!SameFile(before, opened))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Stub '%s' changed while it was checked, kept", strPath.c_str());
    KJHSMStubIdentity::EState eState = KJHSMStubIdentity::eNoMark;
    std::string strBlob, strWhy;
    ReparseData data;
    // The stub mark is read again through the descriptor, so the answer concerns the file about to
    // be removed and not whatever the path names by now.
    error = KJHSMStubIdentity::OfOpenFile(removal.Descriptor(), opened, eState, strBlob, data, strWhy);
    if (error.IsError())
        return error.Push(FXLOC);
    if (eState == KJHSMStubIdentity::eDiffers)
        return KeptAsNoStub(strPath, strWhy);
    if (eState == KJHSMStubIdentity::eNoMark)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Stub '%s' changed since it was identified, kept", strPath.c_str());
    // Does not wait: a holder of the lock is working on the file, and the stub can be pruned by a
    // later run. The lock goes with the open descriptor, so no explicit unlock is needed.
    if (flock(removal.Descriptor(), LOCK_EX | LOCK_NB) != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Stub '%s' is being stubbed or recalled, kept", strPath.c_str());
    CStubObjectPtr ptrNow;
    // The expiry was decided on the earlier identification. If the file was stubbed anew since,
    // its archive file or migration time differs and that decision no longer applies.
    error = m_ptrStubEvaluator->Identify(ptrItem, ptrNow);
    if (error.IsError() || !ptrNow || !SameStub(*ptrNow, identified))
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, error, "Stub '%s' changed since it was identified, kept", strPath.c_str());

    CArchiveDeleteRecord& record = m_ptrRecord->Record();
    CArchiveDeleteRecord::SIntent intent;
    intent.strPath = strPath;
    // Blocks are counted in units of 512 bytes, so 8 blocks give 4096. This is the space the stub
    // occupies on disk, which can be far less than the file size it shows.
    intent.ullSize = uint64_t(opened.st_blocks) * 512;
    intent.identity = removal.Identity();
    intent.strAside = removal.AsideName();
    intent.handle = removal.Handle();
    intent.folderHandle = removal.FolderHandle();
    // Built before the removal because WriteIntent is given its length; the same text is written
    // as the report line once the stub is gone.
    const std::string strLine = CArchiveStubPruningRecord::PrunedLine(strPath, strReason);
    error = record.WriteIntent(intent, strLine.size());
    if (error.IsError())
    {
        // Stops the record for the whole job, so later calls leave at the IsStopped test above.
        // This stub has not been touched yet.
        m_ptrRecord->Fail(CZuError(error).Push(FXLOC, "The pruned stubs cannot be recorded in [%s]; no stub is pruned any more",
                                                m_strPrunedStubList.c_str()));
        return error.Push(FXLOC, "Stub '%s' kept", strPath.c_str());
    }
    LOG(5, "Intent on record [%s]", strPath.c_str());
    CHsmStep::Reached("removal-intent");
    // From here on the lease holds: nothing opens the stub unseen until it is gone.
    error = removal.TakeLease();
    // Checked after the lease is taken and not before, since a change could otherwise slip in
    // between the check and the lease.
    if (!error.IsError())
        error = removal.CheckUnchanged();
    // Tells the error path below whether Remove has already had the "kept" entry written, so that
    // it is not written twice.
    bool bKeptRecorded = false;
    // Hands the result of a journal write back to Remove and also stops the record when the write
    // failed, so a journal with a gap is not carried on with.
    auto recorded = [&](const CZuError& written) {
        if (written.IsError())
            m_ptrRecord->Fail(CZuError(written).Push(FXLOC, "The pruned stubs cannot be recorded in [%s]", m_strPrunedStubList.c_str()));
        return written;
    };
    // Remove reports its progress through three callbacks: the stub stays, it was moved aside, or
    // a folder came into play. The folder parameter of the last one hides the outer handle of the
    // same name.
    if (!error.IsError())
        error = removal.Remove(
            [&]() {
                // Set before the write, so a failed write is not tried a second time below.
                bKeptRecorded = true;
                return recorded(record.WriteKept(intent));
            },
            [&]() { return recorded(record.WriteMoved(intent)); },
            [&](const CArchiveFileHandle& folder) { return recorded(record.WriteFolder(intent, folder)); });
    // Reached when the lease was refused, when the file changed, or when the removal itself
    // failed; in these cases the stub counts as kept.
    if (error.IsError())
    {
        // The journal says so itself, so that no later attempt takes the stub for pruned.
        if (!bKeptRecorded)
            FXErrorUtil::Ignore(record.WriteKept(intent, false), FXLOC,
                                "the stub is still there, which is what a later attempt finds without the line");
        return error.Push(FXLOC, "Stub '%s' kept", strPath.c_str());
    }
    LOG(5, "Removed [%s]", strPath.c_str());
    // The stub is gone: its seal goes too (through its folder, on its file system). A seal left
    // behind is said; it matches no stub any more.
    std::string strStays;
    // The status taken before the removal identifies the seal, as the file can no longer be asked.
    // A failure is only logged, because the pruning itself is done.
    error = KJHSMStubIdentity::Unseal(folder.get(), opened, &strStays);
    if (error.IsError())
        LOG(0, "The seal of the pruned stub '%s' cannot be removed: %s", strPath.c_str(), error.AsString(eErrorOutputText).c_str());
    else if (!strStays.empty())
        LOG(0, "Stub '%s' is pruned; %s", strPath.c_str(), strStays.c_str());
    {
        // m_lock is taken here while the record's lock is held, so code holding m_lock must not go
        // on to take the record's lock.
        std::lock_guard<std::mutex> count(m_lock);
        ++m_ullPrunedCount;
    }
    // Written after the removal, so the list of pruned stubs does not name one that is still
    // there.
    error = record.WriteReportLine(strLine);
    if (error.IsError())
    {
        // The stub is gone and its intent on disk: the next attempt of the job lists it.
        LOG(0, "Failed to write stub pruned file '%s'", strPath.c_str());
        m_ptrRecord->Fail(CZuError(error).Push(FXLOC, "The pruned stubs cannot be recorded in [%s]; no stub is pruned any more",
                                                m_strPrunedStubList.c_str()));
    }
    CHsmStep::Reached("removal-reported");
    // Still success when the report line failed, since the stub is gone and Process must count it
    // as pruned.
    return CZuError::Success();
}
