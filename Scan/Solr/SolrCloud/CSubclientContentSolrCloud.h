#pragma once
#include <string>

#include "Scan/CSubclientContent.h"

// The subclient content of index backups: loaded, parsed and expanded as the file-system
// content; each entry names a role of the index server.
class CSubclientContentSolrCloud : public CSubclientContent
{
public:
    CSubclientContentSolrCloud(const std::string& strAppId, const std::string& strClientName,
                               const CTimeStamp& referenceTime);
    CSubclientContentSolrCloud(const std::string& strAppId, QDBkpLevel backupLevel, const std::string& strResultsFolder,
                               const std::string& strClientName, const CTimeStamp& referenceTime);
    ~CSubclientContentSolrCloud() override;

    CZuError InitializePrivate() override;
};
