#include "Scan/CIncrementalDirChangeIndex.h"

#include "Base/CLogWriter.h"

CIncrementalDirChangeIndex::~CIncrementalDirChangeIndex() {}

bool CIncrementalDirChangeIndex::IsPresent(const std::string& strSourcePath, int nKind) const
{
    return HasPreviousItem(strSourcePath, nKind == IDirChange::eKindFolder ? eKindPreviousFolder : eKindPreviousFile);
}

IDirChange::EFolderMatch CIncrementalDirChangeIndex::MatchFolder(const std::string& strSourcePath, uint64_t ullDevice,
                                                                 uint64_t ullInode)
{
    CDirChangeItemIdentity recorded;
    if (!FindPreviousFolder(strSourcePath, recorded))
        return eFolderNew;
    // A record without identity (an image of an older version) is judged by its times, as
    // before; this job's image records the identity.
    const CDirChangeItemIdentity found(ullDevice, ullInode);
    if (!recorded.IsSet() || recorded.IsSameFolder(found))
    {
        if (recorded.IsSet() && recorded.GetDevice() != ullDevice)
            NoteDeviceChange(recorded.GetDevice(), ullDevice);
        return eFolderSame;
    }
    LOG(1, "The folder [%s] is not the folder the earlier image records at its path (inode %llu, recorded %llu): it and "
           "everything below it are taken as new",
        strSourcePath.c_str(), (unsigned long long)ullInode, (unsigned long long)recorded.GetInode());
    m_replaced.Add(strSourcePath);
    return eFolderReplaced;
}

bool CIncrementalDirChangeIndex::IsBelowReplacedFolder(const std::string& strSourcePath) const
{
    return m_replaced.IsBelowOne(strSourcePath);
}

void CIncrementalDirChangeIndex::NoteDeviceChange(uint64_t ullRecorded, uint64_t ullFound)
{
    // After a renumbering every folder of the device comes here: a thread asks the lock once.
    thread_local const CIncrementalDirChangeIndex* t_pIndex = nullptr;
    thread_local std::pair<uint64_t, uint64_t> t_last;
    if (t_pIndex == this && t_last == std::make_pair(ullRecorded, ullFound))
        return;
    t_pIndex = this;
    t_last = std::make_pair(ullRecorded, ullFound);
    {
        std::lock_guard<std::mutex> guard(m_devicesLock);
        if (!m_deviceChanges.emplace(ullRecorded, ullFound).second)
            return;
    }
    LOG(1, "Folders the earlier image records on device %llu are on device %llu now (their file system was mounted "
           "anew): their inode numbers tell whether they are the same folders",
        (unsigned long long)ullRecorded, (unsigned long long)ullFound);
}
