/*
 * Adds one file pattern to the inherited removal and otherwise forwards to its base.
 */
#include "Scan/AdHoc/CAdHocFileNameFactory.h"

CAdHocFileNameFactory::CAdHocFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder)
    : CUnixAdHocFileNameFactory(uBackupType, strResultsFolder)
{
}

CAdHocFileNameFactory::~CAdHocFileNameFactory() {}

CZuError CAdHocFileNameFactory::DeleteSubclientFiles()
{
    CZuError error = CUnixAdHocFileNameFactory::DeleteSubclientFiles();
    // Runs whatever the base returned; RemoveMatching ignores its own failure.
    RemoveMatching("CIdxDone*");
    return error;
}
