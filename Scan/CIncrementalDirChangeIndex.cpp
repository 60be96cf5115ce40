/*
 * Answers whether an item found by the scan is the one the earlier image records at the same path.
 * MatchFolder and MatchFile look up the record and let IsOtherItem compare the identities; a
 * replaced folder goes into m_replaced, which IsBelowReplacedFolder consults. A folder therefore
 * has to be matched before the items below it are asked about. Device changes seen on the way go
 * to NoteDeviceChange.
 */
#include "Scan/CIncrementalDirChangeIndex.h"

#include <atomic>

#include "Base/CLogWriter.h"

namespace
{
// The serials of the indexes made so far; 0 is no index.
std::atomic<uint64_t> s_ullLastSerial{0};
}  // namespace

// The increment comes first, so the first serial is 1 and differs from the 0 that a thread's note
// starts with.
CIncrementalDirChangeIndex::CIncrementalDirChangeIndex() : m_ullSerial(++s_ullLastSerial) {}

CIncrementalDirChangeIndex::~CIncrementalDirChangeIndex() {}

bool CIncrementalDirChangeIndex::IsPresent(const std::string& strSourcePath, int nKind) const
{
    // Any kind other than eKindFolder is looked up as a file.
    return HasPreviousItem(strSourcePath, nKind == IDirChange::eKindFolder ? eKindPreviousFolder : eKindPreviousFile);
}

IDirChange::EFolderMatch CIncrementalDirChangeIndex::MatchFolder(const std::string& strSourcePath, uint64_t ullDevice,
                                                                 uint64_t ullInode)
{
    CDirChangeItemIdentity recorded;
    bool bFound = false;
    CZuError error = FindPreviousFolder(strSourcePath, recorded, bFound);
    if (error.IsError())
    {
        // The answer carries no error: the folder is taken as new (collected), and why is said.
        LOG(-1, "The folder [%s] is taken as new: %s", strSourcePath.c_str(), error.AsString().c_str());
        return eFolderNew;
    }
    if (!bFound)
        return eFolderNew;
    if (!IsOtherItem(recorded, ullDevice, ullInode))
        return eFolderSame;
    LOG(1, "The folder [%s] is not the folder the earlier image records at its path (device %llu inode %llu, recorded "
           "device %llu inode %llu): it and everything below it are taken as new",
        strSourcePath.c_str(), (unsigned long long)ullDevice, (unsigned long long)ullInode,
        (unsigned long long)recorded.GetDevice(), (unsigned long long)recorded.GetInode());
    // Added before the answer is given, so the caller can go straight on to the folder's content.
    m_replaced.Add(strSourcePath);
    return eFolderReplaced;
}

IDirChange::EFolderMatch CIncrementalDirChangeIndex::MatchFile(const std::string& strSourcePath, uint64_t ullDevice,
                                                               uint64_t ullInode, uint64_t ullSize)
{
    CDirChangeItemIdentity recorded;
    bool bFound = false;
    CZuError error = FindPreviousFile(strSourcePath, recorded, bFound);
    if (error.IsError())
    {
        LOG(-1, "[%s] is taken as new: %s", strSourcePath.c_str(), error.AsString().c_str());
        return eFolderNew;
    }
    if (!bFound)
        return eFolderNew;
    if (!IsOtherItem(recorded, ullDevice, ullInode))
    {
        // The size decides only when the record has both an identity and a size; otherwise the
        // file counts as the same. With 4096 bytes recorded and 5000 found under the same
        // identity, the answer is eFolderReplaced.
        if (!recorded.IsSet() || !recorded.HasSize() || recorded.GetSize() == ullSize)
            return eFolderSame;
        LOG(3, "[%s] is %llu bytes, the earlier image records %llu bytes: rewritten in place, taken as changed",
            strSourcePath.c_str(), (unsigned long long)ullSize, (unsigned long long)recorded.GetSize());
        return eFolderReplaced;
    }
    LOG(3, "[%s] is not the item the earlier image records at its path (device %llu inode %llu, recorded device %llu "
           "inode %llu): taken as new",
        strSourcePath.c_str(), (unsigned long long)ullDevice, (unsigned long long)ullInode,
        (unsigned long long)recorded.GetDevice(), (unsigned long long)recorded.GetInode());
    // Not added to m_replaced, since a file has nothing below it.
    return eFolderReplaced;
}

bool CIncrementalDirChangeIndex::IsOtherItem(const CDirChangeItemIdentity& recorded, uint64_t ullDevice, uint64_t ullInode)
{
    if (!recorded.IsSet() || recorded.IsSameItem(CDirChangeItemIdentity(ullDevice, ullInode)))
        return false;
    // On an unchanged device another item simply took the path, which needs no note.
    if (recorded.GetDevice() != ullDevice)
        NoteDeviceChange(recorded.GetDevice(), ullDevice);
    return true;
}

bool CIncrementalDirChangeIndex::IsBelowReplacedFolder(const std::string& strSourcePath) const
{
    return m_replaced.IsBelowOne(strSourcePath);
}

void CIncrementalDirChangeIndex::NoteDeviceChange(uint64_t ullRecorded, uint64_t ullFound)
{
    // After a renumbering many items of the device may come here: a thread asks the lock once.
    // The index is known by its serial, not its address: a later index at the same address must
    // note (and log) its own device changes.
    thread_local uint64_t t_ullIndex = 0;
    thread_local std::pair<uint64_t, uint64_t> t_last;
    // A thread remembers only its last pair, so one that alternates between two pairs takes the
    // lock each time; the set then keeps the log at one line per pair.
    if (t_ullIndex == m_ullSerial && t_last == std::make_pair(ullRecorded, ullFound))
        return;
    t_ullIndex = m_ullSerial;
    t_last = std::make_pair(ullRecorded, ullFound);
    {
        std::lock_guard<std::mutex> guard(m_devicesLock);
        // emplace gives false when the pair is in the set already, for example noted by another
        // thread.
        if (!m_deviceChanges.emplace(ullRecorded, ullFound).second)
            return;
    }
    LOG(1, "Items the earlier image records on device %llu are on device %llu now (another file system, or the same "
           "one numbered anew when it was mounted): they are taken as new",
        (unsigned long long)ullRecorded, (unsigned long long)ullFound);
}
