#pragma once
#include <sys/stat.h>

#include <string>

#include "Base/CZuError.h"

// The stub cache: stub data of migrated files kept for a fast re-stub after a recall. Stand-in:
// the cache root is the agent setting "StubCacheRoot" of the section "HSM" (one root for the
// agent's clients); a file's entry is <root>/<device number in hex>/<inode number>, holding the
// stub blob at its start or after 1000 filler bytes, with the file's modification time.
class KJHSMStubCache
{
public:
    static constexpr const char* kRootSetting = "StubCacheRoot";
    // The entry name of a device and inode under a root.
    static std::string EntryName(const std::string& root, dev_t device, ino_t inode);
    // The folder of an entry, checked before anything in it is read, written or removed: it and
    // every folder above it root's or the agent's and writable by no one else (CTrustedPath), so
    // that no other account can put a link on the way to an entry. An error names the folder and
    // the reason.
    static CZuError CheckEntryFolder(const std::string& entry);
    // A recall put a new file (status `to`) in place of a stub (status `from`, same size and
    // modification time): the stub's entry, when it holds the stub data of that stub, becomes the
    // new file's, its stub data naming the new file, so that the recalled file can still be
    // stubbed again from the cache. No entry, or one of other stub data, is left as it is.
    static CZuError FollowRecall(const std::string& root, const struct stat& from, const struct stat& to);
};

// The cache entry of the file the status record describes (its device and inode; the source
// path is not used): the entry's name when a regular file is there, empty otherwise or when the
// root is empty.
std::string getCacheFname(const std::string& sourcePath, const struct stat& status, const std::string& cacheRoot);

// The stub cache of a client: true when the settings could be read, with *pEnabled true and the
// root in *pRoot when a root is configured, *pEnabled false and *pRoot empty otherwise. Null
// outputs are not written.
bool getStubCacheInfo(const std::string& clientName, bool* pEnabled, std::string* pRoot);
