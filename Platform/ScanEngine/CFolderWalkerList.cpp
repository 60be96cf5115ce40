// Listing a folder, reading each entry's status and delivering it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/CMountId.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFolderReadAhead.h"
#include "Platform/ScanEngine/CFolderWalker.h"
#include "Platform/ScanEngine/CScanEngine.h"
#include "Platform/ScanEngine/CScanErrorAction.h"
#include "Platform/ScanEngine/CStatusBatch.h"
#include "Platform/ScanEngine/CUserReadCheck.h"
#include "Platform/ScanEngine/CWalkProgress.h"
#include "Platform/ScanEngine/LinuxDirent64.h"

namespace
{
// Counted in entries, not folders: CheckStop sets the count back, so a run of small folders adds
// up to one look as a large folder does.
const uint32_t kStopCheckInterval = 256;
// Entries read between two looks for idle threads.
const uint32_t kHandOffInterval = 128;
// Entries of a walk held to a user asked about as that user at once.
const size_t kOwnerCheckBatch = 64;

// The type bits for an entry whose status could not be read, so that ReadEntry can still record
// its failure with a type; 0 where the listing gave none.
uint32_t ModeOfDirentType(unsigned char type)
{
    switch (type)
    {
    case DT_DIR: return S_IFDIR;
    case DT_REG: return S_IFREG;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: return 0;
    }
}

// Some file systems leave the type unknown. Such an entry is taken as a possible folder here, and
// ReadEntry settles it by st_mode.
bool MayBeFolder(unsigned char type)
{
    return type == DT_DIR || type == DT_UNKNOWN;
}

// Results by which the handler ends one item without a fault: Deliver counts them as stopped and
// does not fail the unit.
bool IsStopResult(const CZuError& error)
{
    return FXErrorUtil::IsErrNo(error, ENAMETOOLONG) || FXErrorUtil::GetNumber(error) == 20001;
}
}

// Lists the folder of the top frame buffer by buffer and has ReadEntries deliver each batch. The
// sub-folders to enter later are left at the end of m_children, within the frame's childNext and
// childEnd.
void CFolderWalker::ListTop()
{
    const size_t index = m_frames.size() - 1;
    const int fd = m_frames[index].fd.get();
    if (m_nSinceCheck >= kStopCheckInterval && CheckStop())
        return;
    if (m_context.pReadAhead)
        m_context.pReadAhead->Listed();
    for (;;)
    {
        long count = syscall(SYS_getdents64, fd, m_buffer.data(), m_buffer.size());
        if (count == 0)
            break;
        if (count < 0)
        {
            // A signal cut the call short before anything was read, so the same read is made
            // again.
            if (errno == EINTR)
                continue;
            // Saved first, because the string calls below may change errno.
            int err = errno;
            // After an earlier batch the paths end in the last entry's name; they are cut back so
            // that the failure names the folder itself.
            m_local.resize(m_frames[index].localLength);
            if (m_bMapped)
                m_source.resize(m_frames[index].sourceLength);
            // A folder removed after it was opened answers ENOENT: it is named by the identity
            // its own folder's listing gave it, as an entry that vanished before it was opened is.
            const Frame& folder = m_frames[index];
            // What earlier batches delivered stands, and the loop is left by break so that the
            // sub-folders found so far keep their place in the frame.
            ReportFailure(err, "Cannot list folder", S_IFDIR, nullptr, folder.parentId, folder.dev, folder.ino);
            break;
        }
        // The batch's sub-folders (and entries of unknown type) first: once they are delivered,
        // they and the rest of the batch can be handed to idle threads.
        m_entries.clear();
        size_t firstFile = 0;
        for (int pass = 0; pass < 2; ++pass)
        {
            // Records differ in length, so d_reclen leads to the next one. The step is taken
            // before either continue, or a skipped entry would be met forever.
            for (long offset = 0; offset < count;)
            {
                const LinuxDirent64* dirent = reinterpret_cast<const LinuxDirent64*>(m_buffer.data() + offset);
                offset += dirent->d_reclen;
                const char* name = dirent->d_name;
                if (IsSelfOrParent(name))
                    continue;
                // A listing of file a, folder b, file c becomes b, a, c with firstFile 1.
                if (MayBeFolder(dirent->d_type) != (pass == 0))
                    continue;
                // The name is not copied: it points into m_buffer, which must not be filled again
                // until ReadEntries is through with the batch.
                m_entries.push_back(Entry{name, strlen(name), dirent->d_type, ino_t(dirent->d_ino)});
            }
            if (pass == 0)
                firstFile = m_entries.size();
        }
        if (!ReadEntries(m_entries, firstFile))
            return;
    }
    // The top frame's sub-folders end the list. DonateFolder keeps to this by shortening both the
    // list and childEnd.
    m_frames[index].childEnd = m_children.size();
}

// Delivers one batch in order, except what HandOff gives to other threads; false means that the
// walk is to stop. The end may therefore move down while the loop runs.
bool CFolderWalker::ReadEntries(const std::vector<Entry>& entries, size_t firstFile)
{
    // Made at the first batch that wants it and kept for later ones. Where it reports that it does
    // not batch, ReadEntry reads each status itself.
    if (m_context.bBatchStatus && !m_ptrStatusBatch)
        m_ptrStatusBatch.reset(new CStatusBatch());
    const bool bBatched = m_ptrStatusBatch && m_ptrStatusBatch->IsBatched();
    size_t batchBegin = 0;
    size_t batchEnd = 0;
    size_t end = entries.size();
    const bool bHeld = m_context.chain.IsBound();
    size_t checkedEnd = 0;
    // Drops the answers got for the batch before, so that AdmitBelowTarget matches entries only
    // against those of this one.
    m_ownerNames.clear();
    for (size_t i = 0; i < end; ++i)
    {
        if (++m_nSinceCheck >= kStopCheckInterval && CheckStop())
            return false;
        // At firstFile every possible sub-folder of the batch has been through ReadEntry, which
        // makes it the first good moment to give work away; after that the interval decides.
        if (i == firstFile || ++m_nSinceHandOff >= kHandOffInterval)
        {
            m_nSinceHandOff = 0;
            if (m_context.queue.WantsWork() || (HasFolderToEnter() && m_context.queue.HasRoom()))
            {
                // Entries from the returned end on belong to other tasks and would be delivered
                // twice if read here. With entries 100 to 999 left, two threads still waiting and
                // no sub-folder to enter, three parts are made and the end drops from 1000 to 400.
                end = HandOff(entries, i, end);
                if (i >= end)
                    break;
            }
        }
        // Asked after the hand-over, so that no question is spent on entries just given away. With
        // 150 entries the groups are 0 to 63, 64 to 127 and 128 to 149.
        if (bHeld && i >= checkedEnd)
        {
            checkedEnd = std::min(end, i + kOwnerCheckBatch);
            CheckAsOwner(entries, i, checkedEnd);
        }
        if (!bBatched)
        {
            ReadEntry(entries[i]);
            continue;
        }
        if (i >= batchEnd)
        {
            // The next entries' status, read together; they are delivered one by one in order.
            batchBegin = i;
            // A later hand-over may lower end below batchEnd; the statuses already read beyond it
            // are then left unused.
            batchEnd = std::min(end, i + CStatusBatch::kDepth);
            m_batchNames.clear();
            for (size_t k = batchBegin; k < batchEnd; ++k)
                m_batchNames.push_back(entries[k].name);
            m_ptrStatusBatch->Read(m_frames.back().fd.get(), m_batchNames.data(), m_batchNames.size());
        }
        struct stat status;
        const int err = m_ptrStatusBatch->Result(i - batchBegin, status);
        // An error is passed on with no status, which makes ReadEntry report it instead of asking
        // the file system again.
        ReadEntry(entries[i], err == 0 ? &status : nullptr, err);
    }
    return true;
}

// Tells whether this very directory entry was the root of an earlier walk. Folder identity and
// name must match as well as the inode, so another hard link to the same file is still delivered.
bool CFolderWalker::IsWalkedEntry(const struct stat& status, dev_t dev, ino_t ino, const Entry& entry) const
{
    const auto identity = std::make_pair(status.st_dev, status.st_ino);
    const auto& walked = m_context.setWalkedEntries;
    // The set is ordered by the entry's identity first: the search starts at the lowest key that
    // identity can have and ends at the first key of another.
    for (auto it = walked.lower_bound(std::make_pair(identity, std::make_pair(std::make_pair(dev_t(0), ino_t(0)), std::string())));
         it != walked.end() && it->first == identity; ++it)
        if (it->second.first == std::make_pair(dev, ino) && it->second.second.size() == entry.length &&
            it->second.second.compare(0, entry.length, entry.name, entry.length) == 0)
            return true;
    return false;
}

// Takes one entry from its status to delivery and, for a folder, to the list of those to enter. A
// given status is used as it is, a given error is reported, and with neither the status is read
// here. The skips come before the checks that report, so an entry that belongs to another walk
// raises no failure in this one.
void CFolderWalker::ReadEntry(const Entry& entry, const struct stat* pStatus, int errorNumber)
{
    const Frame& folder = m_frames.back();
    const int fd = folder.fd.get();
    const dev_t dev = folder.dev;
    const ino_t ino = folder.ino;
    SetPath(folder.localLength, folder.sourceLength, entry.name, entry.length);
    // The path ends in the entry's name: "/data/a.txt" has 11 bytes and the name 5, so it starts
    // at 6.
    const size_t nameOffset = m_local.size() - entry.length;
    struct stat status;
    if (pStatus)
        status = *pStatus;
    else if (errorNumber == 0 && fstatat(fd, entry.name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        errorNumber = errno;
    if (errorNumber != 0)
    {
        // With no status to go by, the folder's device and the inode number from the listing
        // identify the entry.
        ReportFailure(errorNumber, "Cannot read status of", ModeOfDirentType(entry.type), nullptr, ino, dev, entry.ino);
        return;
    }
    bool isFolder = S_ISDIR(status.st_mode);
    if (isFolder && !m_context.setNestedRoots.empty() &&
        m_context.setNestedRoots.count(std::make_pair(status.st_dev, status.st_ino)))
        return;  // the content root of another work unit: scanned there
    if (!isFolder && !m_context.mapNestedEntryRoots.empty())
    {
        // Path and identity must both agree: the same file under another path is still delivered
        // here, and so is a new file that has taken over the path.
        const auto nested = m_context.mapNestedEntryRoots.find(m_local);
        if (nested != m_context.mapNestedEntryRoots.end() &&
            nested->second == std::make_pair(status.st_dev, status.st_ino))
            return;  // the same, a file or a link named as content of its own
    }
    if (!isFolder && !m_context.setWalkedEntries.empty() && IsWalkedEntry(status, dev, ino, entry))
        return;  // the root of an earlier walk of the job: delivered there
    if (isFolder && !m_context.setWalkedRoots.empty())
    {
        const auto identity = std::make_pair(status.st_dev, status.st_ino);
        // Keys are identity, then mount id, so the search finds the lowest mount id first. A
        // stored 0 matches on any mount; otherwise the entry's own mount id is read, and if that
        // fails the folder is not skipped.
        auto walked = m_context.setWalkedRoots.lower_bound(std::make_pair(identity, uint64_t(0)));
        uint64_t mountId = 0;
        if (walked != m_context.setWalkedRoots.end() && walked->first == identity &&
            (walked->second == 0 ||
             (CMountId::At(fd, entry.name, mountId) && m_context.setWalkedRoots.count(std::make_pair(identity, mountId)))))
            return;  // the root of an earlier walk of the job, read on the same mount: walked there
    }
    if (IsPathTooLong())
    {
        ReportTooLong(status, ino);
        return;
    }
    // Asked before delivery, so a refused entry is neither delivered nor, if a folder, entered.
    if (m_context.chain.IsBound() && !AdmitBelowTarget(fd, entry.name, status, dev, ino))
        return;
    if (m_context.pUserRead && S_ISREG(status.st_mode))
    {
        const int refused = m_context.pUserRead->Check(fd, entry.name);
        if (refused != 0)
        {
            ReportFailure(refused, "The scan's user may not read", S_IFREG, &status, ino);
            return;
        }
    }
    // A folder is delivered before it is listed for entering, so the handler sees it ahead of its
    // contents.
    EDelivery delivery = Deliver(status, nameOffset, ino, isFolder);
    if (isFolder && delivery != eSkip && MayDescend(status, dev, delivery))
    {
        Child child;
        // An offset, not a pointer, because m_names may move when it grows. The zero byte added
        // below lets DonateFolder use the name as a C string.
        child.nameOffset = m_names.size();
        child.nameLength = entry.length;
        child.dev = status.st_dev;
        child.ino = status.st_ino;
        m_names.append(entry.name, entry.length);
        m_names.push_back('\0');
        m_children.push_back(child);
        // Brought up to date at once, since HasFolderToEnter and DonateFolder look at it between
        // two entries of the same batch.
        m_frames.back().childEnd = m_children.size();
    }
}

// Runs the filters, then hands the item to the handler. For a folder the result says whether to go
// below it and whether the handler took it; anything else yields eSkip, even when delivered.
CFolderWalker::EDelivery CFolderWalker::Deliver(const struct stat& status, size_t nameOffset, uint64_t parentId,
                                                bool isFolder)
{
    const std::string& path = m_bMapped ? m_source : m_local;
    bool report = true;
    for (const CFilterSetPtr& ptrSet : m_context.vecFilterSets)
    {
        EFilterDecision decision = ptrSet->Evaluate(path.data(), path.size(), isFolder);
        if (decision == eFilterExclude)
        {
            ++m_ullFiltered;
            return eSkip;
        }
        // Only noted, because a later filter set may still exclude the folder outright and so keep
        // the walk from going below it.
        if (decision == eFilterExcludeDescend)
            report = false;
    }
    if (!report)
    {
        ++m_ullFiltered;
        return isFolder ? eWalkBelowFiltered : eSkip;
    }

    CFindFirstItem& item = m_item.Acquire();
    item.Reuse(m_context.ptrWorkUnitBag, m_local, m_bMapped ? std::string_view(m_source) : std::string_view(),
               nameOffset);
    item.SetStatData(status);
    item.SetParentFileId(parentId);
    CZuError error;
    {
        // The inner scope drops the walker's own pointer right after the call. If no consumer kept
        // one, the slot is back and the next Acquire fills the same item again.
        CItemPtr ptrLent = m_item.Lend();
        error = m_ptrHandler->OnItem(ptrLent);
    }
    ++m_ullItems;
    if (isFolder)
        ++m_ullFolders;
    else if (S_ISREG(status.st_mode) && status.st_size > 0)
        m_ullUnshownBytes += uint64_t(status.st_size);
    if (++m_nUnshownItems >= CWalkProgress::kAddEvery)
    {
        CWalkProgress::Add(m_nUnshownItems, m_ullUnshownBytes);
        m_nUnshownItems = 0;
        m_ullUnshownBytes = 0;
    }
    if (!error.IsError())
        return isFolder ? eWalkBelow : eSkip;
    if (IsStopResult(error))
    {
        ++m_ullStopped;
        LOG(5, "Item [%s] stopped: %s", m_local.c_str(), error.AsString(eErrorOutputText).c_str());
        return eSkip;
    }
    // The log is held to the first ten, but each failure is set on the unit. A folder that failed
    // here is not entered.
    if (++m_ullConsumerErrors <= 10)
        LOG(-1, "Consumer failed for [%s]: %s", path.c_str(), error.AsString().c_str());
    m_context.ptrUnit->SetScanError(error.Push(FXLOC, "Recording [%s] failed", path.c_str()));
    return eSkip;
}

// Decides on the contents only; the folder itself has been through Deliver. One the filters held
// back was never shown to the consumer chain, so the chain's judgement of mount points cannot let
// it in.
bool CFolderWalker::MayDescend(const struct stat& status, dev_t folderDev, EDelivery delivery)
{
    // Always on the same device; on another one when the job follows mount points, or when the
    // consumer chain judges mount points and took the folder.
    if (status.st_dev == folderDev || m_context.bFollowMounts ||
        (m_context.bChainChecksMounts && delivery == eWalkBelow))
        return true;
    LOG(5, "Not walking into [%s]: another file system", m_local.c_str());
    return false;
}

// Records a failure for the path now in m_local, so callers set that path first. It fills an item
// of its own rather than the lent one, asks the callback what to do, and fails the unit if the
// failure should be recorded but cannot be.
void CFolderWalker::ReportFailure(int errorNumber, const char* what, uint32_t typeMode, const struct stat* pStatus,
                                  uint64_t parentId, dev_t listedDev, ino_t listedIno, const std::string& strText)
{
    ++m_ullFailures;
    std::shared_ptr<CFindFirstItem> ptrItem = std::make_shared<CFindFirstItem>();
    ptrItem->Reuse(m_context.ptrWorkUnitBag, m_local, m_bMapped ? std::string_view(m_source) : std::string_view(),
                   NameOffsetOf(m_local));
    if (pStatus)
        ptrItem->SetStatData(*pStatus);
    else
        ptrItem->SetFileType(typeMode);
    ptrItem->SetParentFileId(parentId);
    // The listed identity serves only where there is no status; inode 0 means that the caller has
    // none.
    if (!pStatus && listedIno != 0)
        ptrItem->SetListedIdentity(listedDev, listedIno);
    ptrItem->SetErrorCode(errorNumber);
    // In an impersonated scan a permission failure is the user's: its line names the user.
    if (!strText.empty())
        ptrItem->SetErrorText(strText);
    else if (m_context.pUserRead && (errorNumber == EACCES || errorNumber == EPERM))
        ptrItem->SetErrorText(m_context.pUserRead->RefusalText());

    CZuError error = FXErrorUtil::ErrorErrNo(FXLOC, errorNumber, "%s [%s]", what,
                                             ptrItem->GetSourceFullyQualifiedItemName().c_str());
    LOG(3, "%s", error.AsString().c_str());
    CScanErrorAction action = CScanErrorAction::Ask(*m_context.ptrCallback, m_context.pEngine, error);
    if (action.bReport)
    {
        // A failed item that cannot be recorded is neither backed up nor retried: its unit fails.
        CZuError unrecorded;
        if (m_context.ptrFailureConsumer)
        {
            CZuError result = m_context.ptrFailureConsumer->Process(ptrItem);
            if (result.IsError())
                unrecorded = result.Push(FXLOC, "Failure consumer failed for [%s]",
                                         ptrItem->GetSourceFullyQualifiedItemName().c_str());
        }
        else
        {
            unrecorded = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Scan failure without failure consumer: %s",
                                                 error.AsString(eErrorOutputText).c_str());
        }
        if (unrecorded.IsError())
        {
            LOG(-1, "%s", unrecorded.AsString().c_str());
            m_context.ptrUnit->SetScanError();
        }
    }
    // The step is taken whether or not the failure was to be reported.
    if (action.step == CScanErrorAction::eStopPass)
        m_context.StopPass();
    else if (action.step == CScanErrorAction::eStopUnit)
        m_context.StopUnit();
}

// Starts the count anew and asks the context before the callback. An abort is turned into
// StopPass, so that it ends the pass and not just this folder.
bool CFolderWalker::CheckStop()
{
    m_nSinceCheck = 0;
    if (m_context.IsStopped())
        return true;
    if (m_context.ptrCallback->IsAborted())
    {
        LOG(1, "Scan aborted while walking [%s]", m_local.c_str());
        m_context.StopPass();
        return true;
    }
    return false;
}
