#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"

class CScanJobFileSystem;

// The rename lists of the scan databases in a job-results folder ("NutanixRenameFileList.qdf",
// "<node>GlusterRenameFileList.qdf", "LustreRenameFileList.qdf") and the files written beside
// them by the components that scan the cluster's nodes. Those components are outside the agent,
// so what they wrote is checked before it reaches a path.
class CScanDatabaseRenameList
{
public:
    typedef std::pair<std::string, std::string> Entry;  // first field ("Folder", "File"), second field

    // The non-empty lines of a list file (read through the safe open as a job file), without line
    // ends; the error of the open otherwise.
    static CZuError ReadLines(const std::string& strPath, std::vector<std::string>& lines);
    // The entries of a list: lines of exactly two tab-separated fields, each line logged at level 2
    // ("Line : [%s]"); empty lines are skipped. Any other line is logged "Invalid Line read :
    // [%s]" and makes the whole list Win32 13 "The database rename list [<path>] is incomplete or
    // damaged: line <n>: ...": a line passed over could make another line's database the one
    // promoted. No entries are given then.
    static CZuError ReadEntries(const std::string& strPath, std::vector<Entry>& entries);
    // A field names something below the results folder: relative, without a ".." component.
    static bool StaysBelow(const std::string& strRelative);
    // The refusal of a field that does not stay below: logged, Win32 87.
    static CZuError Refuse(const FXCodeLocation& location, const std::string& strField, const std::string& strList);
    // Copies the current scan database of a folder listed in strList over its full-backup
    // database: the folder (below strResults) with strTemporary replaced by strCurrent is the
    // source, with it replaced by strFull the target, which is created when missing (a failure is
    // only logged). A folder that does not stay below strResults is refused (Refuse); a failed
    // copy is returned with "Cannot copy QdScanDBFiles from %s to %s due to %s".
    static CZuError PromoteDatabase(CScanJobFileSystem& job, const std::string& strResults, const std::string& strList,
                                    const std::string& strRelative, const std::string& strTemporary,
                                    const std::string& strCurrent, const std::string& strFull);
};
