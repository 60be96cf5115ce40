/*
 * Keeps a JSON record of one snapshot job's volumes and raw devices and makes the full copies that
 * the record points to. Load and Save carry the two public vectors from and to the file.
 * TakeSnapshot checks the source, locks the job's folder, loads the record, clears unfinished
 * copies, copies the source through CTreeCopy, renames the copy to its number, saves the record
 * and last removes the copy it replaced. The order matters: until the save succeeds, the stored
 * record still points to the earlier copy, which is still there.
 */
#include "Platform/Storage/CSnapJobFixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/auto_handle.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Storage/CTreeCopy.h"

namespace
{
// A snapshot copies a live folder of a test or demonstration tree, never a disk.
const uint64_t kMaxSnapshotBytes = 1ull << 30;

// A missing key is read as the text "0". The limit goes to ParseWholeNumber, which lets Load
// narrow the flags to 32 bits afterwards.
bool ReadNumber(const CServerFixtures::Record& record, const char* key, uint64_t limit, uint64_t& value)
{
    const std::string text = record.get<std::string>(key, "0");
    return CArguments::ParseWholeNumber(text, limit, value);
}

}  // namespace

bool CSnapJobFixture::IsUnfinishedCopyName(const std::string& name)
{
    // For "12.tmp.aB3xYz" the last ".tmp." and the first non-digit are both at 2, so the name
    // matches; for "a1.tmp.aB3xYz" they are at 2 and 0. For a whole copy "12" both searches give
    // npos and compare equal, so only IsTemporaryName can refuse it.
    const size_t at = name.rfind(".tmp.");
    return CAtomicFileWriter::IsTemporaryName(name) && name.find_first_not_of("0123456789") == at;
}

namespace
{

// Makes the job's folder when it is not there (bMade) and locks it for one take. A folder a take
// that failed removed while this one waited is made again.
CZuError LockFolder(const std::string& folder, auto_handle& lock, bool& bMade)
{
    for (;;)
    {
        struct stat status;
        bMade = lstat(folder.c_str(), &status) != 0 && errno == ENOENT;
        CZuError error = CAgentHome::EnsureFolder(folder);
        if (error.IsError())
            return error.Push(FXLOC);
        lock.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (lock.get() < 0)
        {
            const int err = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot open the folder [%s]: %s", folder.c_str(), strerror(err));
        }
        // A signal can interrupt the wait for another take; that is no failure, so the wait starts
        // again.
        while (flock(lock.get(), LOCK_EX) != 0)
        {
            if (errno != EINTR)
            {
                const int err = errno;
                return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot lock the folder [%s]: %s", folder.c_str(), strerror(err));
            }
        }
        // flock holds the open folder itself, not its path. If the folder was removed during the
        // wait, its link count is 0 and the lock would keep nobody out of a new folder at the same
        // path, so the loop starts over.
        if (fstat(lock.get(), &status) == 0 && status.st_nlink > 0)
            return CZuError::Success();
    }
}

// Removes the copies earlier takes left unfinished in the job's folder: under a temporary name,
// made by this account (a copy is given its source's owner only once whole) and recorded nowhere.
CZuError RemoveUnfinished(const std::string& folder, const CSnapJobFixture& fixture,
                          std::vector<CSnapJobFixture::SUnfinished>& unfinished)
{
    std::error_code code;
    std::vector<std::string> names;
    // The names are gathered before anything is removed, so the removals do not disturb the
    // directory iteration.
    for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
        names.push_back(it->path().filename().string());
    if (code)
        return FXErrorUtil::ErrorErrNo(FXLOC, code.value(), "Cannot read the folder [%s]: %s", folder.c_str(),
                                       code.message().c_str());
    for (const std::string& name : names)
    {
        const std::string path = folder + "/" + name;
        struct stat status;
        // lstat does not follow links, so a link under such a name is left alone, as is anything
        // owned by another account.
        if (!CSnapJobFixture::IsUnfinishedCopyName(name) || lstat(path.c_str(), &status) != 0 ||
            !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) || status.st_uid != geteuid())
            continue;
        const bool bRecorded = std::any_of(fixture.volumes.begin(), fixture.volumes.end(),
                                           [&path](const CSnapJobFixture::SVolume& volume) { return volume.strSnapshot == path; });
        if (bRecorded)
            continue;
        // A copy that cannot be removed does not stop the take: the reason goes to the caller in
        // strNotRemoved and the loop goes on with the next name.
        CSnapJobFixture::SUnfinished left{path, std::string()};
        std::filesystem::remove_all(path, code);
        if (code)
            left.strNotRemoved = code.message();
        code.clear();
        unfinished.push_back(left);
    }
    return CZuError::Success();
}
}  // namespace

std::string CSnapJobFixture::FolderOf(int64_t llSnapJobId)
{
    return CAgentHome::Root() + "/Snapshots/" + std::to_string(llSnapJobId);
}

std::string CSnapJobFixture::FileOf(int64_t llSnapJobId)
{
    return FolderOf(llSnapJobId) + "/snapjob.json";
}

CZuError CSnapJobFixture::Load(int64_t llSnapJobId, CSnapJobFixture& fixture)
{
    const std::string path = FileOf(llSnapJobId);
    CServerFixtures::Record record;
    CZuError error = CServerFixtures::Load(path, record);
    // A missing file becomes kNotFound, which TakeSnapshot takes as a job without snapshots yet;
    // other load errors stop the take.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "The storage knows no snapshots of job %lld [%s]",
                                       static_cast<long long>(llSnapJobId), path.c_str())
            .Advise(EAdvice::eSnapshotsUnknown, {std::to_string(llSnapJobId)});
    if (error.IsError())
        return error.Push(FXLOC);
    // The record is built aside and assigned at the end, so a malformed entry leaves the caller's
    // fixture as it was.
    CSnapJobFixture loaded;
    if (auto list = record.get_child_optional("volumes"))
    {
        for (const auto& entry : *list)
        {
            SVolume volume;
            volume.strSource = entry.second.get<std::string>("source", "");
            volume.strSnapshot = entry.second.get<std::string>("snapshot", "");
            volume.strMountOptions = entry.second.get<std::string>("mountOptions", "");
            uint64_t flags = 0;
            // Both paths must be absolute. The limit UINT32_MAX keeps the cast of the flags below
            // from losing bits. The message counts from 1: with two good records loaded, the bad
            // one is number 3.
            if (volume.strSource.empty() || volume.strSource[0] != '/' || volume.strSnapshot.empty() ||
                volume.strSnapshot[0] != '/' || !ReadNumber(entry.second, "archiveFileId", INT64_MAX, volume.ullArchiveFileId) ||
                !ReadNumber(entry.second, "volumeFlags", UINT32_MAX, flags))
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Volume record %zu of [%s] is malformed", loaded.volumes.size() + 1,
                                               path.c_str());
            volume.uVolumeFlags = static_cast<uint32_t>(flags);
            loaded.volumes.push_back(volume);
        }
    }
    if (auto list = record.get_child_optional("rawDevices"))
        for (const auto& entry : *list)
            loaded.rawDevices.push_back(entry.second.data());
    fixture = loaded;
    return CZuError::Success();
}

CZuError CSnapJobFixture::Save(int64_t llSnapJobId) const
{
    CServerFixtures::Record record;
    CServerFixtures::Record list;
    for (const SVolume& volume : volumes)
    {
        CServerFixtures::Record entry;
        entry.put("source", volume.strSource);
        entry.put("snapshot", volume.strSnapshot);
        entry.put("archiveFileId", std::to_string(volume.ullArchiveFileId));
        entry.put("mountOptions", volume.strMountOptions);
        entry.put("volumeFlags", std::to_string(volume.uVolumeFlags));
        // Children with an empty key are what the property tree writes as the elements of a JSON
        // array; Load walks them in the same order.
        list.push_back(std::make_pair("", entry));
    }
    record.add_child("volumes", list);
    CServerFixtures::Record devices;
    for (const std::string& device : rawDevices)
    {
        CServerFixtures::Record entry;
        entry.put_value(device);
        devices.push_back(std::make_pair("", entry));
    }
    record.add_child("rawDevices", devices);
    CZuError error = CServerFixtures::Save(FileOf(llSnapJobId), record);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSnapJobFixture::TakeSnapshot(int64_t llSnapJobId, const std::string& strSource, uint64_t ullArchiveFileId,
                                       const std::string& strMountOptions, uint32_t uVolumeFlags, std::string& strSnapshot,
                                       SReplaced* pReplaced, std::vector<SUnfinished>* pUnfinished)
{
    // strSnapshot is set on success only, while pUnfinished is filled as soon as the old copies
    // have been dealt with, even if the take fails later.
    if (llSnapJobId <= 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The snapshot job id must be positive");
    struct stat status;
    if (strSource.empty() || strSource[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is not the absolute path of a folder or an image file", strSource.c_str());
    // A link as the source is examined itself, not its target, and so is refused below. The status
    // also supplies the device that the copy stays on.
    if (lstat(strSource.c_str(), &status) != 0)
    {
        const int err = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "[%s] cannot be examined: %s", strSource.c_str(), strerror(err));
    }
    if (!(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is neither a folder nor an image file", strSource.c_str());
    const std::string folder = FolderOf(llSnapJobId);
    // Such a source would be copied into itself, since the copy grows inside the job's folder. The
    // test comes before LockFolder, so a refused source leaves no folder behind.
    if (FXPath::IsDescendantOf(folder, strSource, true))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] holds the snapshot folder itself", strSource.c_str());
    auto_handle lock;
    bool bMadeFolder = false;
    CZuError error = LockFolder(folder, lock, bMadeFolder);
    if (error.IsError())
        return error.Push(FXLOC);
    // What this take made goes again when it fails: its copy, and the job's folder when it made it.
    std::string made;
    // Every failure after the lock goes through here, while the folder is still locked. It removes
    // whatever path `made` holds at that moment, nothing while it is empty. rmdir removes only an
    // empty folder, so it cannot take other copies with it.
    auto failed = [&](CZuError cause) {
        std::error_code code;
        if (!made.empty())
            std::filesystem::remove_all(made, code);
        if (code)
            return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kFunctionFailed, cause, "The part copied [%s] could not be removed: %s",
                                                   made.c_str(), code.message().c_str());
        if (bMadeFolder)
            (void)rmdir(folder.c_str());
        return cause;
    };
    CSnapJobFixture fixture;
    error = Load(llSnapJobId, fixture);
    if (error.IsError() && !FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
        return failed(error.Push(FXLOC));
    std::vector<SUnfinished> unfinished;
    error = RemoveUnfinished(folder, fixture, unfinished);
    if (pUnfinished)
        *pUnfinished = unfinished;
    if (error.IsError())
        return failed(error.Push(FXLOC));

    // The free id is one above the highest recorded, and at least 1001: ids 1500 and 4001 give
    // 4002, a lone id 7 gives 1001. The record about to be replaced counts too, so taking a source
    // again with id 0 gives it a new id.
    uint64_t ullNextId = 1001;
    unsigned nNext = 1;
    for (const SVolume& volume : fixture.volumes)
        ullNextId = std::max(ullNextId, volume.ullArchiveFileId + 1);
    std::string copy;
    for (;; ++nNext)
    {
        // The lowest unused number wins, so numbers come back: with "1" and "3" present the copy
        // becomes "2". symlink_status makes even a dangling link count as used.
        copy = folder + "/" + std::to_string(nNext);
        std::error_code code;
        if (!std::filesystem::exists(std::filesystem::symlink_status(copy, code)))
            break;
    }
    // The copy is made under a temporary name of its own (no other take runs: the folder is
    // locked) and gets its number once whole.
    std::string temporary = copy + ".tmp.XXXXXX";
    // mkdtemp finds an unused name, but its folder has to go again: CTreeCopy creates the target
    // itself and fails if it exists, and for an image file the target must be a file.
    if (!mkdtemp(&temporary[0]) || rmdir(temporary.c_str()) != 0)
    {
        const int err = errno;
        return failed(FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot write %s: %s", temporary.c_str(), strerror(err)));
    }
    made = temporary;
    std::string reason;
    // A block-level volume is an image file: its snapshot is a copy of the file.
    CTreeCopy treeCopy(status.st_dev, kMaxSnapshotBytes);
    if (!treeCopy.Copy(strSource, temporary, reason))
    {
        // The reason names the item; the source is the caller's to name.
        if (!reason.empty())
            reason[0] = static_cast<char>(toupper(static_cast<unsigned char>(reason[0])));
        return failed(treeCopy.Failure(FXLOC, reason));
    }
    if (rename(temporary.c_str(), copy.c_str()) != 0)
    {
        const int err = errno;
        return failed(FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot rename [%s] to [%s]: %s", temporary.c_str(), copy.c_str(), strerror(err)));
    }
    // From here a failure has to remove the numbered copy, as the temporary name is gone.
    made = copy;
    std::string strEarlier;
    SVolume record{strSource, copy, ullArchiveFileId ? ullArchiveFileId : ullNextId, strMountOptions, uVolumeFlags};
    bool bReplaced = false;
    for (SVolume& volume : fixture.volumes)
    {
        if (volume.strSource == strSource)
        {
            strEarlier = volume.strSnapshot;
            volume = record;
            bReplaced = true;
        }
    }
    if (!bReplaced)
        fixture.volumes.push_back(record);
    // The record is saved before the earlier copy is removed; the other way round, a failed save
    // would leave the record naming a copy that is gone.
    error = fixture.Save(llSnapJobId);
    if (error.IsError())
        return failed(error.Push(FXLOC));
    SReplaced replaced;
    replaced.strSnapshot = strEarlier;
    // Three outcomes reach the caller: bRemoved set; a reason in strNotRemoved when removal
    // failed, which does not fail the take; or neither, when the earlier snapshot lies outside the
    // job's folder and is kept. On the first take of a source strSnapshot is empty.
    if (!strEarlier.empty() && FXPath::IsDescendantOf(strEarlier, folder, false))
    {
        std::error_code code;
        std::filesystem::remove_all(strEarlier, code);
        replaced.bRemoved = !code;
        if (code)
            replaced.strNotRemoved = code.message();
    }
    if (pReplaced)
        *pReplaced = replaced;
    strSnapshot = copy;
    return CZuError::Success();
}
