#pragma once
#include <ostream>
#include <string>
#include <vector>

class CAdminHomeCheck;

// "skerro-admin previous-snapshot ...": what the backup index answers a snapshot catalog job about
// the snapshots that earlier catalogs of its content paths used. A SnapDiff catalog asks the index
// for each path's previous full and incremental snapshot and compares them with the snapshot it
// catalogs; no index runs here, so this command writes the answer as the index-browse script of
// the catalog job ("<home>/Jobs/<job>/browse.xml", IdxBrowseClient), one entry per path, with the
// array path of the file system that holds it (<home>/Filer/filer.json). It replaces the job's
// script. Mistakes are refused with exit code 2 (1 when the fixtures do not hold what is named) and
// nothing is written.
class CAdminPreviousSnapshotCommand
{
public:
    // arguments[0] is "previous-snapshot". Exit code: 0 done, 1 failed, 2 malformed command line.
    // The agent home is checked (home) once the command line was found right.
    static int Run(const std::vector<std::string>& arguments, CAdminHomeCheck& home, std::ostream& out, std::ostream& err);
};
