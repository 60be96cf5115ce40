#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// "skerro --virtual-server <options>": runs the virtual-server file scan (CFileScanHYV) on the
// paths of a directive file, in place of the backup job's scan phase. Nothing is sent to the job
// manager. On success it prints the scan's three names (consolidated and temporary dir-change
// file, subclient results folder) on standard output and answers 0, or 5 when items could not
// be read (the summary names their list); otherwise it prints the error and its causes on
// standard error and answers 1 (CSkerroHost::EExitCode).
class CHostVirtualServer
{
public:
    static const char* Usage();
    // For a command line CHostVirtualServerCheck found right (the host checks it before anything
    // is created: log, work folders).
    static int Run(const char* program, const std::vector<std::string>& jobArguments);

    // The failure of a scan none of whose paths, as the directive file strDirective lists them,
    // could be scanned (the paths' own failures are its causes).
    static CZuError DirectivePathsNotScanned(const std::string& strDirective);
    // The failure of a scan whose earlier state (the DirChangeFile an incremental or differential
    // compares with) `error` says is damaged: that is the headline, the damage its cause; a
    // success when the error is of another kind.
    static CZuError EarlierStateDamaged(const CZuError& error);

private:
    // The scan and what it prints; Run's exit code.
    static int Scan(const char* program, const std::vector<std::string>& jobArguments);
};
