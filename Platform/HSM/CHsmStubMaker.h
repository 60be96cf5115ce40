#pragma once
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
// brings it back.
class CHsmStubMaker
{
public:
    // <home>/HSM/archive
    static std::string ArchiveFolder();
    // The archive copy of the data a stub blob names.
    static std::string ArchiveCopy(const ReparseData& data);

    // Stubs a regular file (never through a link). The record's archive references, stub type,
    // owner, data version and migration time are taken as given; its size and modification
    // time are the file's. A file that is a stub already, or whose archive copy exists, is
    // refused, and so is a file system without user attributes (the file is left as it was).
    static CZuError MakeStub(const std::string& path, const ReparseData& fields);
    // Brings a stub's data back from the archive store and makes it a regular file again, with
    // its times as they were. The archive copy stays.
    static CZuError Recall(const std::string& path);
    // Writes the cache entry of a stub (its blob, after 1000 filler bytes when bAtOffset1000)
    // under the root, with the stub's modification time; the entry's folder is made (0750).
    static CZuError MakeCacheEntry(const std::string& path, const std::string& cacheRoot, bool bAtOffset1000,
                                   std::string& entry);
};
