#pragma once
#include <sys/stat.h>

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
// brings it back. The blob names the file it was made of, and the stub's seal (CHsmSeal) records
// it: a file that no longer matches its stub data is never recalled over (KJHSMStubIdentity).
//
// Stubbing goes in an order that leaves the file recallable (or holding its data) after a stop
// at any step: the archive copy is written and synced (with its folder) while its checksum is
// taken; the seal is written as "stubbing" with what the file will be; the file is marked (its
// attribute) and synced; its data is released; the seal is completed. A rerun of stub or recall
// on a file whose seal still says "stubbing" settles it first (CHsmStoppedStubbing).
//
// Stubbing and recalling hold an exclusive lock (flock) of the file: a second run on the same
// file while one is at work is refused (Win32 32), never interleaved with it. They also hold a
// lease of it (CHsmLease): a file another process has open (stubbing) or open for writing
// (recall) is refused, and a process that opens it meanwhile makes the run give up: a stubbing
// run gives the file its data back (in place, so that the waiting opener finds it) before it lets
// the opener go on. Stubbing also checks that nothing changed the file's size, times or status
// while its data was copied, and again right before the data is released.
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
    // archive copy exists with other data, that another run is stubbing or recalling, that another
    // process has open, or that changes while it is stubbed is refused, and so is a file system
    // without user attributes: the file is left as it was (holding its data). A failure after the
    // data was released gives the file its data back. A recall stopped once it exchanged the
    // recalled file with the stub is settled first (CHsmExchangedRecall), and what is under the name
    // then is stubbed.
    static CZuError MakeStub(const std::string& path, const ReparseData& fields);
    // The same, with a check of the file opened (its status, from the descriptor the stub is made
    // through, once its lease is held): an error it answers ends the stubbing, nothing changed.
    static CZuError MakeStub(const std::string& path, const ReparseData& fields,
                             const std::function<CZuError(const struct stat&)>& check);
    // Brings a stub's data back from the archive store as a new file put in its place
    // (CHsmRecallFile) with its owner, mode, attributes and times. The archive copy stays; the seal
    // goes once no name of the stub's inode is left. The stub data is the file owner's to write,
    // so only a file that its seal records as the one the archive copy was made of gets the data,
    // and only while it belongs to the owner it had when it was stubbed; any other is refused and
    // left as it is (the error says why, and tells nothing of the archive copy). An archive copy
    // whose checksum is not the sealed one is refused. A recall that fails or stops half-way
    // leaves the stub as it was, or, stopped once the recalled file took the stub's name, what that
    // took out of the name beside it, which the next recall of the name, or of that temporary name,
    // settles (CHsmExchangedRecall). pStays, when given, receives the line that says the seal stays
    // (another mounted file system has the volume's identity: KJHSMStubIdentity::Unseal); empty
    // when it went. A file system that cannot exchange two names is refused, the stub left as it is.
    static CZuError Recall(const std::string& path, std::string* pStays = nullptr);
    // Success when path is a stub that matches its stub data; the error says why it is none.
    static CZuError CheckStub(const std::string& path);
    // Writes the cache entry of a stub (its blob, after 1000 filler bytes when bAtOffset1000)
    // under the root, with the stub's modification time; the entry's folder is made (0750). A file
    // that no longer matches its stub data is refused.
    static CZuError MakeCacheEntry(const std::string& path, const std::string& cacheRoot, bool bAtOffset1000,
                                   std::string& entry);
};
