#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/Unix/CUnixFileNameFactory.h"

// Work-file names of the archiving jobs: every name of the Unix factory, and the archiving work
// files of the job-results folder: the per-volume stubbing-candidate lists, the pruned-stub report,
// the time of the last job-based stub pruning and the native-snapshot information. Its removal of
// an earlier job's work files takes the archiving files too. Immutable; any thread may ask it.
class CUnixFileNameFactoryBrindle : public CUnixFileNameFactory
{
public:
    CUnixFileNameFactoryBrindle(uint32_t uBackupType, const std::string& strResultsFolder);
    ~CUnixFileNameFactoryBrindle() override;

    // Removes an earlier job's "StubCollect*", "dbStubList*", "IndexLookupStubCollect*",
    // "IndxingResults.qdf*" and "earlyStubHookFile_duringStubbing*" files (each removal tried,
    // whatever it gives), then what the Unix factory removes; answers the Unix factory's result.
    CZuError DeleteSubclientFiles() override;

    // "StubCollect_<n, at least four digits>.qdf": the stubbing candidates of one volume.
    std::string WorkUnitStubCollect(int32_t n) const;
    // "PrunedStubList_<job id>.qdf": the stubs pruned by a job.
    std::string WorkUnitStubPruningCollect(int64_t llJobId) const;
    // "StubPruningInfo.qdf": the time of the last job-based stub pruning.
    std::string StubPruningInfo();
    std::string NativeSnapInfo();
    std::string NativeSnapMapInfo();
    std::string NativeSnapMapMountPath();
};

typedef std::shared_ptr<CUnixFileNameFactoryBrindle> CUnixFileNameFactoryBrindlePtr;
