/*
 * Finds stub cache entries by volume identity and inode, and moves an entry along when a recall
 * replaces a stub by a new file. Lookups build the name from root, volume and inode and accept
 * only a regular file there. The move checks both folders, parses the old entry, makes its stub
 * data name the new file, writes the new entry and removes the old one last. A volume without an
 * identity of its own yields an empty entry name, which the callers treat as a miss or an error.
 */
#include "Platform/HSM/KJHSMStubCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/HSM/KJHSMLowLevelCtx.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"

namespace
{
// An entry holds the stub data at its start or after this many filler bytes.
const size_t kSecondOffset = 1000;
}  // namespace

std::string KJHSMStubCache::EntryName(const std::string& root, const std::string& volume, ino_t inode)
{
    // The one place that refuses such volumes; the other functions rely on the empty name it
    // gives.
    if (!CHsmVolume::IsOwnIdentity(volume))
        return std::string();
    std::string name = root;
    FXPath::Append(name, volume, 0);
    FXPath::Append(name, std::to_string((unsigned long long)inode), 0);
    return name;
}

CZuError KJHSMStubCache::EntryOf(const std::string& root, int fd, const struct stat& status, std::string& entry)
{
    entry = EntryName(root, CHsmVolume::IdentityOf(fd, status), status.st_ino);
    // Here the empty name becomes an error, because the caller wants a place to store an entry,
    // where Find would just report a miss.
    if (entry.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported,
                                       "The file system of inode %llu has no identity of its own (only a device number, which a "
                                       "remount may give to another volume): the stub cache keeps nothing for it",
                                       (unsigned long long)status.st_ino);
    return CZuError::Success();
}

std::string KJHSMStubCache::Find(const std::string& root, const std::string& volume, ino_t inode)
{
    if (root.empty())
        return std::string();
    const std::string name = EntryName(root, volume, inode);
    struct stat entry;
    // lstat does not follow links, so a symbolic link in the entry's place is a miss, as is a
    // folder.
    if (name.empty() || lstat(name.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return std::string();
    return name;
}

CZuError KJHSMStubCache::CheckEntryFolder(const std::string& entry)
{
    std::string folder, name, reason;
    CZuError error = FXPath::SplitParentPath(entry, folder, name);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!CTrustedPath::CheckFolder(folder, reason))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "The stub cache folder [%s] is refused: %s",
                                       folder.c_str(), reason.c_str());
    return CZuError::Success();
}

CZuError KJHSMStubCache::FollowRecall(const std::string& root, int fd, const struct stat& from, const struct stat& to)
{
    // Stub and new file lie in one folder, on the file system of fd.
    const std::string volume = CHsmVolume::IdentityOf(fd, to);
    // Both inodes share the volume, so an empty name here means that the stub had no entry either
    // and there is nothing to move.
    const std::string entry = EntryName(root, volume, to.st_ino);
    if (entry.empty())
        return CZuError::Success();
    // Both entries' folders are checked before the old entry is read or removed.
    CZuError checked = CheckEntryFolder(EntryName(root, volume, from.st_ino));
    if (!checked.IsError())
        checked = CheckEntryFolder(entry);
    if (checked.IsError())
        return checked.Push(FXLOC);
    const std::string old = Find(root, volume, from.st_ino);
    if (old.empty())
        return CZuError::Success();
    std::string text;
    CZuError error = FXFile::ReadWholeFile(old, text, FXFile::eReadSmallFile);
    if (error.IsError())
        return error.Push(FXLOC);
    ReparseData data;
    size_t offset = 0;
    // The offset found here is kept for the rewrite: 0 when the blob stands at the start,
    // kSecondOffset when it follows the filler.
    if (!KJHSMStubData::Parse(text.data(), text.size(), data))
    {
        offset = kSecondOffset;
        // The size test comes first because the subtraction is unsigned: 1000 bytes leave nothing
        // to parse, 1200 leave 200. An entry with a blob in neither place is left alone, without
        // an error.
        if (text.size() <= offset || !KJHSMStubData::Parse(text.data() + offset, text.size() - offset, data))
            return CZuError::Success();
    }
    // A non-empty answer means that the data does not name the replaced stub, as when the inode
    // number was used again; such an entry must not be passed on to the new file.
    if (!KJHSMStubIdentity::NamesFile(data, from).empty())
        return CZuError::Success();
    // Only the identity has to change, as the archive references still describe the same content.
    KJHSMStubIdentity::Record(to, data);
    std::string blob;
    if (!KJHSMStubData::Format(data, blob))
        return CZuError::Success();
    std::string folder, name;
    error = FXPath::SplitParentPath(entry, folder, name);
    if (!error.IsError())
        error = FXFile::CreateFoldersIteratively(folder);
    // The filler before the blob is carried over unchanged, so the new entry has the same layout
    // as the old. Mode 0600 leaves it to the owner alone.
    if (!error.IsError())
        error = CAtomicFileWriter::WriteWholeFile(entry, text.substr(0, offset) + blob, 0600);
    if (error.IsError())
        return error.Push(FXLOC);
    // Must follow the write, which sets a modification time of its own; the entry carries that of
    // the file it belongs to.
    const struct timespec times[2] = {to.st_atim, to.st_mtim};
    if (utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot set the times of [%s]", entry.c_str());
    // Removed only now, so a failure in any earlier step leaves the old entry in place.
    error = FXFile::RemoveFile(old);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// For callers without an open descriptor: the volume's identity is found through the path, the
// inode comes from the status record.
std::string getCacheFname(const std::string& sourcePath, const struct stat& status, const std::string& cacheRoot)
{
    if (cacheRoot.empty())
        return std::string();
    return KJHSMStubCache::Find(cacheRoot, CHsmVolume::IdentityOfPath(sourcePath, status), status.st_ino);
}

bool getStubCacheInfo(const std::string& /*clientName*/, bool* pEnabled, std::string* pRoot)
{
    // Checked apart from the lookup, so that unreadable settings give false with the outputs
    // unwritten, while a missing root gives true with *pEnabled false.
    CZuError error = QDPlatformInfo::CheckSettingsFile();
    if (error.IsError())
    {
        LOG(-1, "The stub cache setting cannot be read: %s", error.AsString().c_str());
        return false;
    }
    QDPlatformInfo settings;
    std::string root;
    settings.getString(KJHSMLowLevelCtx::kSettingsSection, KJHSMStubCache::kRootSetting, root);
    if (pEnabled)
        *pEnabled = !root.empty();
    if (pRoot)
        *pRoot = root;
    return true;
}
