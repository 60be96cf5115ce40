#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"

// What the backup index holds of a subclient, as the true-up browse reads it: one entry per
// backed-up file and folder. There is no index service on this platform; the list is a fixture
// of the management-server folder, "<server folder>/index/<realmset>_<subclient id>.lst", written
// by "skerro-admin index capture" (or by tests).
//
// Text, one entry per line (after the header line "#skerro-trueup-index 1"):
//   <f|d> <size> <last write ticks> <last change ticks> <offline 0|1> <encoded path>
// numbers in decimal, times in time-stamp ticks (100 ns since 1601; 0 clear), the path in the
// work-file name encoding. Lines starting with "#" and empty lines are skipped. Any other line
// that does not read so is an error naming the line; nothing is guessed.
class CTrueUpIndexList
{
public:
    struct SEntry
    {
        std::string strPath;
        bool bFolder = false;
        uint64_t ullSize = 0;
        CTimeStamp tsLastWrite;
        CTimeStamp tsLastChange;
        bool bOffline = false;
    };

    static std::string FileOf(uint64_t ullRealmsetId, uint64_t ullSubclientId);

    // Why the list cannot hold the entry (its path is empty or not absolute); nullptr when it can.
    // The one rule of entries: Save writes no list with such an entry, and ParseLine refuses a
    // line of one.
    static const char* EntryProblem(const SEntry& entry);
    static std::string FormatLine(const SEntry& entry);
    static bool ParseLine(const std::string& strLine, SEntry& entry);

    // Replaces the list file (atomically, 0640; the folder is made when missing). An entry
    // EntryProblem refuses is Win32 87 naming it, and nothing is written.
    static CZuError Save(const std::string& strPath, const std::vector<SEntry>& entries);
    // Streams the entries to the visitor in file order; the visitor's error ends the reading and
    // is returned. A missing file is Win32 2, a malformed line Win32 13 with its number.
    static CZuError Read(const std::string& strPath, const std::function<CZuError(const SEntry&)>& visitor);
    // The entries of the items at and below the paths as they are on disk now (symbolic links are
    // recorded, never followed). A path that cannot be read is an error, but for one of `paths`
    // that does not exist when `missing` is given: it is left out and added to `missing`, as a
    // scan leaves out a content path that is not there (and reports it).
    static CZuError Capture(const std::list<std::string>& paths, std::vector<SEntry>& entries,
                            std::vector<std::string>* missing = nullptr);
};
