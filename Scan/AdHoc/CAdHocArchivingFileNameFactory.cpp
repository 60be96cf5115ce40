/*
 * Passes its arguments to the ad-hoc name template over CUnixFileNameFactoryBrindle and adds no
 * behaviour.
 */
#include "Scan/AdHoc/CAdHocArchivingFileNameFactory.h"

CAdHocArchivingFileNameFactory::CAdHocArchivingFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder)
    : TAdHocFileNames<CUnixFileNameFactoryBrindle>(uBackupType, strResultsFolder)
{
}

CAdHocArchivingFileNameFactory::~CAdHocArchivingFileNameFactory() {}
