#pragma once
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Scan/CReplacedFolders.h"
#include "Scan/IDirChange.h"

// The job's dir-change index as the rest of the scan sees it: the container itself, and the
// evaluators' previous dir change, whose look-ups answer from the previous image. A folder whose
// recorded identity (device and inode) differs from the one found at its path (another folder
// moved there, another file system mounted there) is replaced: everything below it counts as new
// for the rest of the job. A file whose record keeps another identity, or another size beside
// its identity, is replaced too.
class CIncrementalDirChangeIndex : public CPathCacheFlatFileIndex, public IDirChange
{
public:
    CIncrementalDirChangeIndex();
    ~CIncrementalDirChangeIndex() override;

    bool IsPresent(const std::string& strSourcePath, int nKind) const override;
    EFolderMatch MatchFolder(const std::string& strSourcePath, uint64_t ullDevice, uint64_t ullInode) override;
    bool IsBelowReplacedFolder(const std::string& strSourcePath) const override;
    EFolderMatch MatchFile(const std::string& strSourcePath, uint64_t ullDevice, uint64_t ullInode,
                           uint64_t ullSize) override;

private:
    // Logs, once per pair, that items recorded on one device are found on another.
    void NoteDeviceChange(uint64_t ullRecorded, uint64_t ullFound);
    // Whether the item found is another one than the one recorded at its path (a device change
    // is noted); a record without identity, of an image of an older version, is judged by its
    // times as before.
    bool IsOtherItem(const CDirChangeItemIdentity& recorded, uint64_t ullDevice, uint64_t ullInode);

    // Tells this index from every other of the process, also one made later at the same address
    // (the threads' note of the device pair last noted belongs to one index).
    const uint64_t m_ullSerial;
    CReplacedFolders m_replaced;
    std::mutex m_devicesLock;
    std::set<std::pair<uint64_t, uint64_t>> m_deviceChanges;
};
