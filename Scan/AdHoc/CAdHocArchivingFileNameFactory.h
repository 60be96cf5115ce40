#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"

// Work-file names of ad-hoc archiving jobs: the archiving names, with the ad-hoc job's own
// collect, dir-change, filter and failure names and its own removal of an earlier job's files.
// Placeholder (the ad-hoc job kinds are not built yet): its own names are empty, each logging the
// not-built line, and its removal removes nothing and answers the not-built error (subsystem 17),
// so that an ad-hoc archiving job never writes or removes a regular job's files.
class CAdHocArchivingFileNameFactory : public CUnixFileNameFactoryBrindle
{
public:
    CAdHocArchivingFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder);
    ~CAdHocArchivingFileNameFactory() override;

    std::string ConsolidatedDirChange(uint32_t uBackupType) const override;
    std::string ConsolidatedDirChangeTemp() const override;
    std::string DiagnosticData() const override;
    std::string WorkUnitCollect(int n) const override;
    std::string WorkUnitCollectNamePattern() const override;
    std::string WorkUnitCollectNamePattern(uint32_t uBackupType) const override;
    std::string CollectFileBaseName() const override;
    std::string FailedItemsCollect() const override;
    CZuError DeleteSubclientFiles() override;
};

typedef std::shared_ptr<CAdHocArchivingFileNameFactory> CAdHocArchivingFileNameFactoryPtr;
