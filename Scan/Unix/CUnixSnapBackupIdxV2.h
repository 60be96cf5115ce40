#pragma once
#include <memory>
#include <string>

#include "Scan/CSnapBackupIdxV2.h"

// The Unix hooks of the version-2 index rebuilder: the stream count, backup size and snapped
// volumes from the snapshot job's metadata; "DCEmpty.qdf" and the snapshot job's "FilterTot.qdf";
// the collect writers and their "?f?" ancestor lines; "reusecollect.qdf" at the end; and the
// removal of an earlier attempt's files before anything is written. Every file lives in the job's
// results folder.
class CUnixSnapBackupIdxV2 : public CSnapBackupIdxV2
{
public:
    CUnixSnapBackupIdxV2();
    ~CUnixSnapBackupIdxV2() override;

    CZuError GetJobArguments() override;
    CZuError PrepareVolumeInfo() override;
    CZuError CreateJobFiles() override;
    CZuError FinalizeJobFiles() override;
    CZuError GetCollectFileWriter(const std::string& strPath, std::shared_ptr<CFlatCollectFile>& ptrWriter) override;
    CZuError WriteAncestor(const std::shared_ptr<CFlatCollectFile>& ptrWriter, const std::string& strPath) override;
    CZuError CleanPrevJobResults() override;

    static constexpr const char* kEmptyDirChangeFile = "DCEmpty.qdf";
    static constexpr const char* kFilterFile = "FilterTot.qdf";

private:
    std::string InResults(const std::string& strName) const;
};
