#pragma once
#include <sys/stat.h>

#include <string>

#include "Base/CZuError.h"

// The stub cache: stub data of migrated files kept for a fast re-stub after a recall. Stand-in:
// the cache root is the agent setting "StubCacheRoot" of the section "HSM" (one root for the
// agent's clients); a file's entry is <root>/<volume>/<inode number>, <volume> the identity of the
// file's file system (CHsmVolume: "u" and its UUID, else "f" and its file system id), holding the
// stub blob at its start or after 1000 filler bytes, with the file's modification time.
//
// A device number is never the key: a remount can give the volume another one and its old one to
// another volume, whose inode of the same number would then find this volume's entry. A file
// system known only by its device number has no entries (a lookup misses, no entry is made for
// it). Entries earlier versions filed under the device number in hex are never looked at: each is
// a miss, which only costs the work the cache saves. An entry is used only while its stub data
// names the file (KJHSMStubIdentity::NamesFile: device, inode, size and modification time).
class KJHSMStubCache
{
public:
    static constexpr const char* kRootSetting = "StubCacheRoot";
    // The entry name of an inode of a volume under a root; empty when the volume is known only by
    // its device number.
    static std::string EntryName(const std::string& root, const std::string& volume, ino_t inode);
    // The entry name of the open file with this status (its volume read through fd). An error
    // when its file system has no identity of its own.
    static CZuError EntryOf(const std::string& root, int fd, const struct stat& status, std::string& entry);
    // The entry's name when a regular file is there for this inode of the volume; empty otherwise.
    static std::string Find(const std::string& root, const std::string& volume, ino_t inode);
    // The folder of an entry, checked before anything in it is read, written or removed: it and
    // every folder above it root's or the agent's and writable by no one else (CTrustedPath), so
    // that no other account can put a link on the way to an entry. An error names the folder and
    // the reason.
    static CZuError CheckEntryFolder(const std::string& entry);
    // A recall put a new file (status `to`) in place of a stub (status `from`, same size and
    // modification time) on the file system fd is open on: the stub's entry, when it holds the stub
    // data of that stub, becomes the new file's, its stub data naming the new file, so that the
    // recalled file can still be stubbed again from the cache. No entry, or one of other stub data,
    // is left as it is.
    static CZuError FollowRecall(const std::string& root, int fd, const struct stat& from, const struct stat& to);
};

// The cache entry of the file the status record describes (its inode on the volume of the folder
// of sourcePath, which must lie on the status's device): the entry's name when a regular file is
// there, empty otherwise, when the root is empty or when the volume has no identity of its own.
std::string getCacheFname(const std::string& sourcePath, const struct stat& status, const std::string& cacheRoot);

// The stub cache of a client: true when the settings could be read, with *pEnabled true and the
// root in *pRoot when a root is configured, *pEnabled false and *pRoot empty otherwise. Null
// outputs are not written.
bool getStubCacheInfo(const std::string& clientName, bool* pEnabled, std::string* pRoot);
