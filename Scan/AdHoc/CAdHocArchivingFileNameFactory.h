#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/AdHoc/TAdHocFileNames.h"
#include "Scan/Unix/Brindle/CUnixFileNameFactoryBrindle.h"

// Work-file names of ad-hoc archiving jobs: the archiving names (stub lists and the rest), with
// the ad-hoc run's own collect, dir-change, filter, failure and split names and its own removal
// of an earlier run's files (see TAdHocFileNames).
class CAdHocArchivingFileNameFactory : public TAdHocFileNames<CUnixFileNameFactoryBrindle>
{
public:
    CAdHocArchivingFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder);
    ~CAdHocArchivingFileNameFactory() override;
};

typedef std::shared_ptr<CAdHocArchivingFileNameFactory> CAdHocArchivingFileNameFactoryPtr;
