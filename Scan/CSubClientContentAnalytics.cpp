/*
 * Adds one on/off setting to the subclient content and leaves the loading to the base class. The
 * flag starts as false in both constructors and gets its configured value in Initialize, so it is
 * meaningful only after that call.
 */
#include "Scan/CSubClientContentAnalytics.h"

#include "Platform/Config/QDPlatformInfo.h"

CSubClientContentAnalytics::CSubClientContentAnalytics(const std::string& strAppId, const std::string& strClientName,
                                                       const CTimeStamp& referenceTime)
    : CSubclientContent(strAppId, strClientName, referenceTime), m_bExpandShares(false)
{
}

CSubClientContentAnalytics::CSubClientContentAnalytics(const std::string& strAppId, QDBkpLevel backupLevel,
                                                       const std::string& strResultsFolder,
                                                       const std::string& strClientName, const CTimeStamp& referenceTime)
    : CSubclientContent(strAppId, backupLevel, strResultsFolder, strClientName, referenceTime), m_bExpandShares(false)
{
}

CSubClientContentAnalytics::~CSubClientContentAnalytics() {}

CZuError CSubClientContentAnalytics::Initialize()
{
    // The base goes first; if it fails, the setting is not read and the flag stays as it was.
    CZuError error = CSubclientContent::Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    uint64_t ullExpand = 0;
    // A return of 0 from getNumber leaves the flag unchanged. Otherwise any number but 0 turns it
    // on.
    if (QDPlatformInfo().getNumber("FileSystemAgent", "nExpandShares", ullExpand) != 0)
        m_bExpandShares = ullExpand != 0;
    return CZuError::Success();
}

CZuError CSubClientContentAnalytics::ParseScanContent(const std::string& entry)
{
    // Adds only this level's location to a failure of the base parser.
    CZuError error = CSubclientContent::ParseScanContent(entry);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
