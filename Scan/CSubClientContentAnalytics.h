#pragma once
#include <string>

#include "Scan/CSubclientContent.h"

// The subclient content of file-analytics scans: the file-system content unchanged, plus the
// expand-shares flag, read from the agent setting "nExpandShares" after the base initialisation
// (no step of the scan consults it yet).
class CSubClientContentAnalytics : public CSubclientContent
{
public:
    CSubClientContentAnalytics(const std::string& strAppId, const std::string& strClientName, const CTimeStamp& referenceTime);
    CSubClientContentAnalytics(const std::string& strAppId, QDBkpLevel backupLevel, const std::string& strResultsFolder,
                               const std::string& strClientName, const CTimeStamp& referenceTime);
    ~CSubClientContentAnalytics() override;

    CZuError Initialize() override;
    CZuError ParseScanContent(const std::string& entry) override;

    bool IsExpandShares() const { return m_bExpandShares; }

private:
    bool m_bExpandShares;
};
