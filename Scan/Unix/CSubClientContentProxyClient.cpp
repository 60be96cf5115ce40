/*
 * Decides which paths a subclient leaves out because other subclients back them up. Content
 * without a predefined entry takes the base class's route. Otherwise the entry's base path is
 * looked up in a fixed table, the "default" subclient's overlap list is cut down to paths under
 * it, and the remainder is parsed into exceptions one by one. The configuration has to be loaded
 * first, since the lookup reads ScanContent from it.
 */
#include "Scan/Unix/CSubClientContentProxyClient.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/FSSubclientConf.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CSubclientConfCallback.h"

namespace
{
struct SPredefined
{
    const char* entry;
    const char* basePath;
    const char* logName;
};

const SPredefined kPredefined[] = {
    {"/%SECDATA%", "/QSYS.LIB", "QSYS"},    {"/%CFGDATA%", "/QSYS.LIB", "QSYS"}, {"/%ALLIBM%", "/QSYS.LIB", "QSYS"},
    {"/%ALLUSER%", "/QSYS.LIB", "QSYS"},    {"/%HistoryLog%", "/QSYS.LIB", "QSYS"}, {"/%Link%", "/", "LINK"},
    {"/%ALLDLO%", "/QDLS", "DLO"},
};
}  // namespace

CSubClientContentProxyClient::CSubClientContentProxyClient(const std::string& strAppId, const std::string& strClientName,
                                                           const CTimeStamp& referenceTime)
    : CSubclientContent(strAppId, strClientName, referenceTime)
{
}

CSubClientContentProxyClient::~CSubClientContentProxyClient() {}

// Without a match neither output is written, so the caller must set its own defaults beforehand.
bool CSubClientContentProxyClient::PredefinedBasePath(const std::string& strEntry, std::string& strBasePath,
                                                      const char** ppLogName)
{
    for (const SPredefined& predefined : kPredefined)
        if (strEntry == predefined.entry)
        {
            strBasePath = predefined.basePath;
            if (ppLogName)
                *ppLogName = predefined.logName;
            return true;
        }
    return false;
}

// Content order decides: for "/home", "/%ALLDLO%", "/%Link%" the result is "/QDLS", and the third
// entry is not looked at. Without a configuration or a match the path comes back empty.
bool CSubClientContentProxyClient::isIBMPredefinedSubclient(std::string& strBasePath)
{
    strBasePath.clear();
    if (!m_ptrConfiguration)
        return false;
    for (const std::string& entry : m_ptrConfiguration->ScanContent)
    {
        const char* logName = "";
        if (PredefinedBasePath(entry, strBasePath, &logName))
        {
            LOG(3, "Subclient [%s] belong to %s basePath [%s]", entry.c_str(), logName, strBasePath.c_str());
            return true;
        }
        LOG(3, "Subclient [%s] does not belong to IBM predefined content", entry.c_str());
    }
    return false;
}

CZuError CSubClientContentProxyClient::LoadScanContentExceptions()
{
    std::string strBasePath;
    if (!isIBMPredefinedSubclient(strBasePath))
        return CSubclientContent::LoadScanContentExceptions();
    if (!m_ptrSubclientConf)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Sub-client configuration not loaded, sub-client=%s",
                                       m_strSubclientName.c_str());
    // The other subclients' content, which the subclient "default" does not back up.
    CSubclientConfCallback lines;
    const int result = m_ptrSubclientConf->nodirs(&lines, "default");
    if (result != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, result, "nodirs() failed, sub-client=%s", "default");
    std::list<std::string> listExceptions;
    for (const std::string& line : lines.GetLines())
    {
        std::string ignored;
        // With base path "/QSYS.LIB", a line "/QSYS.LIB/A.LIB" is kept, while "/QDLS/B" lies
        // elsewhere and "/%Link%" is itself predefined, so both are dropped.
        if (!PredefinedBasePath(line, ignored) && FXPath::IsDescendantOf(line, strBasePath, true))
            listExceptions.push_back(line);
    }
    // Comes before the test of m_bDisableSkipOverlappingContent, so the list is handed over even
    // when no exception is made from it.
    FXErrorUtil::Ignore(ProcessFilterContent(PAIR_FILTER_CONTENT_LIST("SCNODIRS", listExceptions)), FXLOC,
                        "the overlap list only informs the content-change review");
    LOG(2, "Is default subclient %d m_bDisableSkipOverlappingContent %d", m_bDefaultSubClient ? 1 : 0,
        m_bDisableSkipOverlappingContent ? 1 : 0);
    if (m_bDisableSkipOverlappingContent)
    {
        LOG(0, "Will not skip content of other Subclients with overlapping content");
        return CZuError::Success();
    }
    for (const std::string& entry : listExceptions)
    {
        CZuError error = ParseScanContentExceptions(entry);
        // One entry that cannot be parsed is logged and the others still become exceptions; the
        // load succeeds regardless.
        if (error.IsError())
            LOG(-1, "ParseScanContentExceptions failed, Item=%s, error=%s", entry.c_str(), error.AsString().c_str());
    }
    return CZuError::Success();
}
