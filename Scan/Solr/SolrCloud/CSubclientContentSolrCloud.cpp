/*
 * Gives index backups their subclient content by reusing the Unix file-system implementation. The
 * constructors only hand their arguments to CSubclientContent; the platform-specific part is put
 * in place later by InitializePrivate.
 */
#include "Scan/Solr/SolrCloud/CSubclientContentSolrCloud.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Unix/CSubclientContentUnix.h"

CSubclientContentSolrCloud::CSubclientContentSolrCloud(const std::string& strAppId, const std::string& strClientName,
                                                       const CTimeStamp& referenceTime)
    : CSubclientContent(strAppId, strClientName, referenceTime)
{
}

CSubclientContentSolrCloud::CSubclientContentSolrCloud(const std::string& strAppId, QDBkpLevel backupLevel,
                                                       const std::string& strResultsFolder,
                                                       const std::string& strClientName, const CTimeStamp& referenceTime)
    : CSubclientContent(strAppId, backupLevel, strResultsFolder, strClientName, referenceTime)
{
}

CSubclientContentSolrCloud::~CSubclientContentSolrCloud() {}

// Stores a CSubclientContentUnix, built around this object, in the base's private slot.
// MakeNoThrow reports an exhausted memory as a null pointer, so the slot is tested and the failure
// becomes an error return.
CZuError CSubclientContentSolrCloud::InitializePrivate()
{
    GetPrivate() = MakeNoThrow<CSubclientContentUnix>(this);
    if (!GetPrivate())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}
