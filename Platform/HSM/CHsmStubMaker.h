#pragma once
#include <functional>
#include <string>

#include "Base/CZuError.h"
#include "Platform/HSM/ReparseData.h"

// What the archiver does to files on this machine, for the HSM stand-in's tool and for tests:
// stubbing a file, recalling a stub, and keeping a stub in the stub cache.
//
// A stub keeps its size and its access and modification times; its data is released (the file
// is made sparse), its stub blob (KJHSMStubData) is the attribute "user.PSTUB" and the start of
// its data (when the file is at least as long as the blob). The data goes first to the archive
// store <home>/HSM/archive/<archiveRef1>_<archiveRef2>_<archiveRef3> (0600), from which a recall
// brings it back. The blob names the file it was made of, and the stub is sealed once complete
// (KJHSMStubIdentity): a file that no longer matches its stub data is never recalled over.
//
// Stubbing and recalling hold an exclusive lock (flock) of the file: a second run on the same
// file while one is at work is refused (Win32 32), never interleaved with it. The stand-in has no
// driver that holds writers off, so stubbing checks instead that nothing changed the file while
// its data was copied, and again right before the data is released; otherwise the file keeps its
// data and the archive copy goes.
class CHsmStubMaker
{
public:
    // Test seam: runs between the copy of a file's data to the archive store and the release of
    // its data, with the file's path (the stubbing run holds the file open and locked meanwhile).
    typedef std::function<void(const std::string& path)> Hook;
    // An empty hook removes it.
    static void SetBeforeReleaseHookForTest(Hook hook);

    // <home>/HSM/archive
    static std::string ArchiveFolder();
    // The archive copy of the data a stub blob names.
    static std::string ArchiveCopy(const ReparseData& data);

    // Stubs a regular file (never through a link). The record's archive references, stub type,
    // owner, data version and migration time are taken as given; its size, modification time and
    // identity are the file's. A file that carries stub data already (matching it or not), whose
    // archive copy exists, that another run is stubbing or recalling, or that changes while it is
    // stubbed is refused, and so is a file system without user attributes: the file is left as it
    // was. A failure after the data was released gives the file its data back.
    static CZuError MakeStub(const std::string& path, const ReparseData& fields);
    // Brings a stub's data back from the archive store and makes it a regular file again, with
    // its times as they were. The archive copy stays. The stub data is the file owner's to write,
    // so only a file that its seal records as the one the archive copy was made of (device,
    // inode, owner, size and times) gets the data; any other is refused and left as it is (the
    // error says why, and tells nothing of the archive copy); a recall that fails half-way leaves
    // the stub as it was.
    static CZuError Recall(const std::string& path);
    // Writes the cache entry of a stub (its blob, after 1000 filler bytes when bAtOffset1000)
    // under the root, with the stub's modification time; the entry's folder is made (0750). A file
    // that no longer matches its stub data is refused.
    static CZuError MakeCacheEntry(const std::string& path, const std::string& cacheRoot, bool bAtOffset1000,
                                   std::string& entry);
};
