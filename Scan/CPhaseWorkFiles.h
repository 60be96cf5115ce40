#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Scan/CScanPhaseSummary.h"

// The work files one scan phase wrote in the folder its job names, as the phase's summary shows
// them: every regular file of that folder (not below it) changed since the phase began, with its
// lines; a writer's temporary file ("<name>.tmp.XXXXXX") is none. A file is opened only through the safe-open path (no link followed, regular files only).
//
// The start is taken on the clock the kernel stamps file changes with (CLOCK_REALTIME_COARSE), so
// a file written after it never looks older than the phase, and one an earlier job left does.
class CPhaseWorkFiles
{
public:
    // Work files are read in pieces of this size on the machine's cores.
    static constexpr uint64_t kCountPiece = uint64_t(8) << 20;

    // The time a phase begins, on the clock of the file-change stamps.
    static timespec Now();

    // The regular files of the folder changed at or after `since`, by name, with their lines.
    static CZuError List(const std::string& strFolder, const timespec& since,
                         std::vector<CScanPhaseSummary::SWorkFile>& files);

    // The extent lines ("E <offset> <length>") of the listed files whose names start with the
    // prefix, and the bytes they cover. A malformed extent line is an error (the count is not
    // made up).
    static CZuError CountExtents(const std::string& strFolder, const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                 const std::string& strPrefix, int64_t& llExtents, uint64_t& ullBytes);

    // What the collect files of a phase hold, by the one rule every summary counts with:
    // - items: lines that start with "*" (start characters and path), hard-link records
    //   ("# <inode> ..."; the hard-link header "# /" is none), and the documents of a content
    //   store's records ("<logical path>|<GUID>|<flags>|<physical file>|<size>");
    // - deleted items: "??d" (file) and "??D" (folder) lines;
    // - ancestors: "?f?" lines, split into the folders within the content (a content root or a
    //   folder below one: unchanged folders on the way to a changed item) and the others, above
    //   the content (all of them when no content is given, see ContentRoots);
    // - store folders: a content store's folder records (flags -1), each folder once, however
    //   many collect files list it.
    // Other marker lines ("?F?" mount paths), "%...%" lines and a bare path (the mount-path record
    // of a copy with scan) are no items.
    struct SCollectCounts
    {
        int64_t llItems = 0;
        int64_t llDeleted = 0;
        uint64_t ullAncestorsAbove = 0;
        uint64_t ullAncestorsWithin = 0;
        uint64_t ullStoreFolders = 0;
        // Content-store records read (documents and folders).
        int64_t llStoreRecords = 0;
        // How many collect files were counted.
        int nFiles = 0;
    };
    // Counts the listed files whose names are collect files of one of the base names (see
    // IsCollectFileName).
    static CZuError CountCollectFiles(const std::string& strFolder, const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                      const std::vector<std::string>& vecBaseNames,
                                      const std::vector<std::string>& vecContentRoots, SCollectCounts& counts);
    // The content the phase scanned, as its filter file "FilterTot.qdf" among the listed files
    // records it (the lines between "SCDIRNAMES" and "SCNODIRS"); bKnown is false when the phase
    // wrote no such file.
    static CZuError ContentRoots(const std::string& strFolder, const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                 std::vector<std::string>& vecRoots, bool& bKnown);
    // The folder or file a content entry names, without trailing "/"; for a content pattern its
    // fixed leading folder.
    static std::string ContentRootOf(const std::string& strEntry);

    // Whether the name is the base name, a number and ".qdf".
    static bool IsCollectFileName(const std::string& strName, const std::string& strBaseName);
};
