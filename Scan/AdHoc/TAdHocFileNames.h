#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"

// The work-file names of ad-hoc jobs over a job kind's name factory (TBase: CUnixFileNameFactory
// or a factory derived from it). Every file the ad-hoc run writes carries "OD" in its name - the
// collect files, the dir-change image and its temporary file, the filter and failure lists and
// the collect split configuration - so that the work files of the subclient's regular jobs
// (collect, image, split and hard-link files) are never written or removed by an ad-hoc run.
//
// Names (in the job-results folder): "DCOD.qdf", "DCODTmp.qdf", "FilterOD.qdf",
// "FailuresOD.qdf", "CollectOD<n>.qdf", and the split configuration "split_configOD".
template <class TBase>
class TAdHocFileNames : public TBase
{
public:
    static constexpr const char* kSplitConfig = "split_configOD";

    TAdHocFileNames(uint32_t uBackupType, const std::string& strResultsFolder) : TBase(uBackupType, strResultsFolder) {}

    using TBase::CollectMap;
    std::string CollectMap(uint32_t) const override { return this->InFolder(kSplitConfig); }
    std::string SplitCollect(int, int) const override { return this->InFolder(kSplitConfig); }
    std::string ConsolidatedDirChange(uint32_t) const override { return this->InFolder("DCOD.qdf"); }
    std::string ConsolidatedDirChangeTemp() const override { return this->InFolder("DCODTmp.qdf"); }
    std::string DiagnosticData() const override { return this->InFolder("FilterOD.qdf"); }
    std::string FailedItemsCollect() const override { return this->InFolder("FailuresOD.qdf"); }
    std::string CollectFileBaseName() const override { return "CollectOD"; }
    std::string WorkUnitCollect(int n) const override
    {
        return this->InFolder(CollectFileBaseName() + std::to_string(n) + ".qdf");
    }
    std::string WorkUnitCollectNamePattern(uint32_t) const override { return "CollectOD*.qdf"; }
    std::string WorkUnitCollectNamePattern() const override { return WorkUnitCollectNamePattern(this->m_uBackupType); }

    // Removes an earlier ad-hoc run's collect files, filter list and split configuration, and the
    // mount file (with its failure list) when it names one of them. The image ("DCOD.qdf",
    // "DCODTmp.qdf") and every file of the regular jobs stay, and so does their mount file, which
    // names none of them. Each removal is tried whatever the others gave; always success.
    CZuError DeleteSubclientFiles() override
    {
        RemoveMatching("CollectOD*");
        RemoveMatching("FilterOD.qdf");
        if (this->m_uBackupType == 1)
            RemoveMatching(WorkUnitCollectNamePattern(1));
        RemoveMatching(WorkUnitCollectNamePattern(2));
        RemoveMatching(kSplitConfig);
        this->RemoveStaleMountConfig();
        return CZuError::Success();
    }

protected:
    void RemoveMatching(const std::string& pattern) const
    {
        FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(this->m_strResultsFolder, pattern, 0), FXLOC,
                            "a leftover of an earlier ad-hoc run; the run writes its files anew");
    }
};
