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
    // The time a phase begins, on the clock of the file-change stamps.
    static timespec Now();

    // The regular files of the folder changed at or after `since`, by name, with their lines.
    static CZuError List(const std::string& strFolder, const timespec& since,
                         std::vector<CScanPhaseSummary::SWorkFile>& files);

    // The item lines of the listed files whose names are collect files of this base name
    // ("CollectTot", "CollectInc": the base name followed by a number and ".qdf"); ancestor
    // ("?f?") and "%SCFILES%" lines are not items.
    static CZuError CountCollectItems(const std::string& strFolder, const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                      const std::string& strBaseName, int64_t& llItems);

    // The deleted-item lines ("??d" files, "??D" folders) of the listed collect files of this base
    // name.
    static CZuError CountDeletedLines(const std::string& strFolder, const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                      const std::string& strBaseName, int64_t& llDeleted);

    // The extent lines ("E <offset> <length>") of the listed files whose names start with the
    // prefix, and the bytes they cover. A malformed extent line is an error (the count is not
    // made up).
    static CZuError CountExtents(const std::string& strFolder, const std::vector<CScanPhaseSummary::SWorkFile>& files,
                                 const std::string& strPrefix, int64_t& llExtents, uint64_t& ullBytes);

    // Whether the name is the base name, a number and ".qdf".
    static bool IsCollectFileName(const std::string& strName, const std::string& strBaseName);
};
