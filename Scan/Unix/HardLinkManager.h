#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"
#include "Base/FXPortability.h"
#include "Base/TempFsUTF.h"
#include "Platform/Storage/HardLinksTable.h"
#include "Scan/Unix/HCollectFile.h"

class COutputResources;

// Records the files with two or more links of a job and regroups them afterwards. During the
// scan each registered path is written as a row of the job's hard-links table and as a record of
// the hard-link collect file of its volume's collect number; after the scan the split regroups
// the records of each file together (cutting them into parts by size) and the merge makes the
// parts further collect files of the collect set.
//
// One manager serves one job (the hard-link links create it at the job's first chain). It has no
// lock of its own: the links serialise every recording under their process-wide lock, and the
// split and merge run on the job's thread after the scan.
//
// The operations live in several files by aspect:
//   HardLinkManager.cpp       construction, feature switch, names, GUID look-up, take-over
//   HardLinkManagerRecord.cpp recording, the open hard-link collect files by number
//   HardLinkManagerTable.cpp  the process-wide table, its removal, copy_file, diagnostics
//   HardLinkManagerSplit.cpp  regrouping of the hard-link collect files, the plain manager's split
//   HardLinkManagerMerge.cpp  the merge over both record forms: its configuration files, its end
//   HardLinkManagerMergePlain.cpp      the plain form: the whole collect set renumbered
//   HardLinkManagerMergeResources.cpp  the form with output resources: parts after the set
class HardLinkManager
{
public:
    HardLinkManager();
    virtual ~HardLinkManager();

    // Stores the results folder and the collect base name ("CollectTot" or "CollectInc").
    virtual CZuError initHardLinkManager(const std::string& strJobResultsDir, const std::string& strCollectBaseName);
    // Regroups the hard-link collect files by file and writes "HCollect_split_config"; false when
    // the feature is off, true when done; failures are HardLinkManagerCriticalException.
    virtual bool SplitHCollectFile(unsigned int a_uiResourceCount, bool a_bSplit, unsigned int a_uiSplitCount);
    // Renumbers the collect set with the hard-link parts and rewrites "split_config" (the plain
    // form: "n", or "n first last" for a collect file split into parts first to last). Nothing is
    // done while the feature is off. A failure ends the merge (see Merge) and is Win32 1627 caused
    // by what failed.
    CZuError MergeSplitFiles(unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount);

    bool initGuidHelper(int nHelper);
    // Records one path of a file with several links (the second text is not used): false while
    // the feature is off, true otherwise (also for a phony path, which is not recorded). The row
    // goes into the table first, then the record into the hard-link collect file of the number;
    // a failure throws HardLinkManagerBaseException.
    bool InsertEntryInHCollectFile(unsigned int nCollectNumber, const std::string& strPath, const std::string& strUnused,
                                   const statBuffer_t& status);
    // The open hard-link collect file (".qdf") of a number in a mode, opened (or reopened in the
    // other mode) when needed; a released entry counts as absent.
    std::shared_ptr<HCollectFile> collectFile(int nNumber, HCOLLECTFILEMODE eMode);
    std::shared_ptr<HCollectFile> tempCollectFile(int nNumber, HCOLLECTFILEMODE eMode, const char* pszExtension);
    // Close the file (".qdf", or the part) of a number and forget it: the close's failure (see
    // HCollectFile::Close) is returned, so that a file whose records did not all reach the disk is
    // never read or moved on as whole. No file of that number closes nothing.
    CZuError closeCollectFile(int nNumber);
    CZuError closeTempCollectFile(int nNumber);
    // Closes every open hard-link collect file (a failure is logged: this gives the files up) and
    // the manager's table reference.
    void Cleanup();
    // The GUID text of the table's row for the file, or empty.
    std::string getFileGUID(u_longlong_t ullDevice, u_longlong_t ullInode, u_longlong_t ullChangeTime);
    // Closes and removes the table and its files and leaves an empty "hardLinks" file. Never fails.
    void DeleteCtreeFiles();
    // Diagnostic lines about a fixed set of keys of the table of a folder.
    void QueryCtreeTable(const std::string& strFolder);
    HardLinkManager& operator+=(const HardLinkManager& other);
    unsigned long long GetTotalSize() const { return m_ullTotalSize; }
    void SetPutAllFilesIntoCollect(bool bPutAll) { m_bPutAllFilesIntoCollect = bPutAll; }

    // Whether any path was recorded (the split and merge have work to do).
    bool HoldsRecords() const { return !m_setHCollectNumbers.empty(); }
    // What made the last split or merge fail (the text of the failure behind its critical
    // exception, for instance the damage of a hard-link collect file); empty when none did.
    const std::string& GetFailureCause() const { return m_strFailureCause; }

    // The process-wide feature switch: on once enabled, else read once from the agent setting
    // "HLINK" (first letter y/Y on, n/N off, anything else off).
    static bool HardLinkFeatureSupported();
    static CZuError EnableHardLinkFeature();
    static void DisableHardLinkFeature();
    // The process-wide table for a folder and mode (a table of another folder or mode is closed
    // first); empty when it cannot be opened.
    static HardLinksTablePtr getHLTableClass(const char* pszFolder, bool bMode);
    static void closeHLTableClass();
    // "/__QDHardLink@-@-Files__/<inode>_<device>_<change time>".
    static std::string GeneratePhonyFileName(const statBuffer_t& status);
    static std::string GeneratePhonyFileNameUsingStat(const statBuffer_t& status);
    static std::string GenerateHCollectSplitConfigFileName(const std::string& strFolder);
    static std::string GenerateCollectSplitConfigFileName(const std::string& strFolder);
    static std::string GenerateMergedSplitConfigFileName(const std::string& strFolder);

    static const char* const kPhonyPrefix;

protected:
    // The groups of members of the merges: collect number (as text) to member texts.
    typedef std::map<std::string, std::vector<std::string>> MergeGroups;

    // One merge. Its record form: plain (pResources empty), or with the job's output resources,
    // where every hard-link part becomes a further collect file with its own record, numbers
    // follow the highest in use, configuration lines are checked (digits only, 1 to INT_MAX, a
    // whole last line) and "split_config" is rewritten in the comma form.
    struct SMerge
    {
        std::list<COutputResources>* pResources = nullptr;
        const std::map<int32_t, uint64_t>* pPartCounts = nullptr;  // records of each part
        MergeGroups groups;
        // Plain form: the collect numbers the configuration lines name (ranges), the next number
        // to give, and the files staged under ".tmpl" names.
        std::vector<std::pair<uint64_t, uint64_t>> named;
        uint64_t ullNext = 1;
        std::vector<std::string> staged;
        // Form with resources: the highest collect number in use.
        uint64_t ullLast = 0;

        bool Checked() const { return pResources != nullptr; }
    };
    // The merge over both forms: the groups of "HCollect_split_config" (each hard-link part "H<n>"
    // in its collect number's group), then of "split_config" (kept first as "split_config.orig"),
    // renumbered by the form, written as "Merged_split_config" and the new "split_config". On
    // failure the last collect number is 1 and the failure ends as EndFailedMerge says.
    CZuError Merge(SMerge& merge, unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount);
    CZuError MergeSteps(SMerge& merge, unsigned int& a_uiLastCollectFileNumber, int& iSkipCollectCount);
    CZuError MergeHardLinkLines(SMerge& merge);
    CZuError MergeSplitLines(SMerge& merge);
    // A number of a configuration line: checked (Win32 13 naming the line and file) or, plain,
    // read as far as it goes (see MergeNumberOf).
    static CZuError MergeNumber(const SMerge& merge, const std::string& strText, const std::string& strLine,
                                const std::string& strFile, unsigned int& nNumber);
    // The number a member or key text starts with (after an "H"): decimal digits up to the first
    // other character; none gives 0, a value past 32 bits is held at the largest.
    static unsigned int MergeNumberOf(const std::string& strText);
    // The plain form (HardLinkManagerMergePlain.cpp): a line's tokens are members as they stand;
    // every member gets the next number from 1 (staged under ".tmpl", then moved over ".qdf"):
    // the group's hard-link parts, then its collect file and the parts of its range; a group
    // without members takes a copy of its collect file (one missing is counted as skipped); the
    // new text is "n" or "n first last".
    void AddPlainSplitLine(SMerge& merge, const std::vector<std::string>& fields);
    CZuError RenumberPlain(SMerge& merge, int& iSkipCollectCount);
    CZuError RenumberPlainPart(SMerge& merge, std::string& strMember);
    CZuError RenumberPlainCollect(SMerge& merge, std::vector<std::string>& members, size_t nBare);
    CZuError CopyPlainCollect(SMerge& merge, const std::string& strKey, std::vector<std::string>& members, int& iSkipCollectCount);
    CZuError TakePlainNumber(SMerge& merge, unsigned int& nNumber);
    CZuError StagePlain(SMerge& merge, const std::string& strSource, unsigned int nNumber, const char* pszTag);
    CZuError MoveStagedPlain(const SMerge& merge);
    static std::string PlainSplitText(const MergeGroups& groups);
    // The form with resources (HardLinkManagerMergeResources.cpp): "n" or "n first last" spelled
    // out as n, first, ..., last (a range past the highest number in use is refused); every
    // hard-link part is moved to the next number with the record of its group's resource; the new
    // text lists each group's members with commas.
    CZuError AddCheckedSplitLine(SMerge& merge, const std::vector<std::string>& fields, const std::string& strLine,
                                 const std::string& strFile);
    CZuError RenumberWithResources(SMerge& merge);
    CZuError MovePartToCollect(SMerge& merge, unsigned int nPart, unsigned int nNumber, const std::string& strSourcePath,
                               const std::string& strVolumeId);
    static std::string CommaSplitText(const MergeGroups& groups);
    // Ends a merge that failed: the cause's text becomes the failure cause, the line
    // "HardLinkManager DEBUG:<logged> Errno [<errno>]: <cause>" is logged, the table and its
    // files are deleted and the collect files closed. Answers Win32 1627 caused by the cause.
    CZuError EndFailedMerge(const CZuError& cause);

    // Moves a finished ".tmp" part over the ".qdf" name of its number; HardLinkManagerBaseException
    // "Could not rename the file." on failure.
    virtual void MoveTempPart(int nNumber);
    // Closes parts 1 to nLast and the hard-link collect files of those numbers, then moves each part.
    void MoveTempParts(unsigned int nLast);
    // Removes the ".tmp" parts an interrupted split of this results folder left behind.
    void RemoveStaleTempParts();
    // The records of the hard-link collect file of a number, by file (the file is closed after).
    HLGroupsMap_t ReadGroups(unsigned int nNumber);
    // Writes the records of one file into a part (all, or the first only) and counts them; answers
    // the file's data size (the size of its last record written).
    uint64_t WriteGroup(int nPart, const std::vector<HLinkGroupElement>& records, uint64_t& ullRecords);
    // Regroups every hard-link collect file into ".tmp" parts and moves them over ".qdf" names:
    // in place (part c is collect number c), or by size (parts numbered from 1, a new part for each
    // collect number and whenever a part holds more than the limit). Fills the split map (collect
    // number to its parts). With pCounts, the records of each part are counted there and regrouping
    // in place also adds each file's data to the total size (the size split always does).
    void SplitGroups(bool bBySize, unsigned long long ullLimit, std::map<int32_t, uint64_t>* pCounts,
                     std::map<unsigned int, std::set<unsigned int>>& splitMap);
    // The lines of a configuration file of the results folder (empty lines kept, line feeds cut);
    // the read's error when it cannot be opened or read (safe open: no link, regular files only).
    static CZuError ReadConfigLines(const std::string& strPath, std::vector<std::string>& lines);
    // The same for the merge of the job's road, with the cause: Win32 2 when there is no file,
    // Win32 13 "The split configuration [<path>] is incomplete or damaged: ..." when its last
    // line has no line feed (every writer ends its lines), a read error otherwise.
    static CZuError ReadConfigText(const std::string& strPath, std::vector<std::string>& lines);
    // Moves a file of the results folder (rename, then the target must exist); the errno error
    // "Could not rename the file. [<from>] to [<to>]" on failure.
    static CZuError MoveResultsFile(const std::string& strFrom, const std::string& strTo);
    // The same for the split: HardLinkManagerBaseException with that text on failure.
    static void MoveFile(const std::string& strFrom, const std::string& strTo);
    // Appends the lines of the split map to "HCollect_split_config" (collect numbers without part
    // only with bEmptyLines); the error of the open, write, flush or close that failed (with the path).
    CZuError AppendSplitConfig(const std::map<unsigned int, std::set<unsigned int>>& splitMap, bool bEmptyLines);
    // Logs and throws HardLinkManagerBaseException "Could not create hard link split config file."
    // followed by the cause, which FailCritically keeps for the job's error.
    [[noreturn]] static void ThrowSplitFailed(const CZuError& cause);
    // Writes "Merged_split_config" (the members of each non-empty group, each followed by a blank)
    // and replaces "split_config" by the given text, each whole; a failure logs the format with the
    // file's path and is Win32 1627 caused by the write's error.
    CZuError WriteMergeResults(const MergeGroups& groups, const std::string& strSplitText, const char* pszOpenFailed);
    // Copies "split_config" to "split_config.orig" before a merge rewrites it: no configuration
    // keeps nothing (success); a copy that fails is Win32 1627 caused by the copy's error, and the
    // merge must not go on (it would leave nothing of the original).
    static CZuError KeepOriginalSplitConfig(const std::string& strSplit);
    // Ends a split that failed; call it from its catch block only. The failure's text (a
    // std::exception's) becomes the failure cause, the line "HardLinkManager DEBUG:<logged> Errno
    // [<errno>]" (with ": <text>") is logged, the table and its files are deleted and the
    // collect files closed; then HardLinkManagerCriticalException with the raised text is thrown.
    [[noreturn]] void FailCritically(const char* pszLogged, const char* pszRaised);

    std::set<unsigned int> m_setHCollectNumbers;
    unsigned long long m_ullHardLinkBytes;
    HardLinksTablePtr m_ptrHLTable;
    bool m_bHLTableOpened;
    bool m_bPutAllFilesIntoCollect;
    int m_nGuidHelper;
    std::string m_sJobResultsDir;
    std::string m_sCollectBaseName;
    std::map<int, std::shared_ptr<HCollectFile>> m_mapHCollectFiles;
    std::map<int, std::shared_ptr<HCollectFile>> m_mapTempHCollectFiles;
    unsigned long long m_ullTotalSize;
    std::string m_strFailureCause;
    // The pending cause of a hard-link collect file that cannot be opened was raised (once a job).
    bool m_bOpenFailureRaised = false;

    static std::atomic<bool> bSupported;
    // The agent setting was read (guarded by the switch's own lock).
    static bool bChecked;
    static HardLinksTablePtr m_ptrHardLinksTable;
    static std::string m_sHardLinksTableDirectory;
    static bool m_bHardLinksTableMode;

private:
    HardLinkManager(const HardLinkManager&) = delete;
    HardLinkManager& operator=(const HardLinkManager&) = delete;
};

typedef std::shared_ptr<HardLinkManager> HardLinkManagerPtr;

// Copies a file byte for byte; with bOverwrite false an existing target is refused. Throws
// HardLinkManagerBaseException "Output file already exists", or "Unable to open output file",
// "Unable to open input file" (the target is then already created empty), "Unable to read input
// file", "Unable to write output file", each followed by the file and the system's answer
// ("Unable to write output file [/r/t]: File too large").
void copy_file(const std::string& strSource, const std::string& strTarget, bool bOverwrite);
// Maintenance entry: opens the hard-links table of a folder; true when it cannot be opened
// (a line on standard output says so).
bool hlDebug(const std::string& strFolder);
