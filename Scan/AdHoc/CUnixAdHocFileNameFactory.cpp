/*
 * Passes its arguments to the ad-hoc name template over CUnixFileNameFactory and adds nothing.
 */
#include "Scan/AdHoc/CUnixAdHocFileNameFactory.h"

CUnixAdHocFileNameFactory::CUnixAdHocFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder)
    : TAdHocFileNames<CUnixFileNameFactory>(uBackupType, strResultsFolder)
{
}

CUnixAdHocFileNameFactory::~CUnixAdHocFileNameFactory() {}
