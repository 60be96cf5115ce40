/*
 * Answers the scan job's questions from figures that setScanResult stores, instead of from local
 * output groups. The statistics, the completion decision and the reference time are all derived
 * from those stored values, so setScanResult has to run before they are asked for. Options and the
 * file-name factory are created on first request and then shared. The next-phase arguments extend
 * the base class's text with switches and the same reference time that getScanReftTime reports.
 */
#include "Scan/CScanJobCallbackProxyClient.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"

CScanJobCallbackProxyClient::CScanJobCallbackProxyClient() {}

CScanJobCallbackProxyClient::~CScanJobCallbackProxyClient() {}

std::string CScanJobCallbackProxyClient::AsString() const
{
    return CScanJobCallback::AsString() + ":CScanJobCallbackProxyClient";
}

// Reports success without touching the handler pointer, so the caller keeps whatever it passed in.
CZuError CScanJobCallbackProxyClient::GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>&)
{
    return CZuError();
}

CZuError CScanJobCallbackProxyClient::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>&) { return CZuError(); }

CZuError CScanJobCallbackProxyClient::GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions)
{
    if (!m_ptrPostProcessingOptions)
        m_ptrPostProcessingOptions = std::make_shared<CPostProcessingOptions>();
    ptrOptions = m_ptrPostProcessingOptions;
    return CZuError();
}

CZuError CScanJobCallbackProxyClient::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    if (!m_ptrScannerOptions)
        m_ptrScannerOptions = std::make_shared<CScannerOptions>();
    ptrOptions = m_ptrScannerOptions;
    return CZuError();
}

// The first call fixes the level and the results path; later calls get the same factory and their
// arguments are ignored.
std::shared_ptr<CFileNameFactory> CScanJobCallbackProxyClient::GetFileNameFactory(unsigned int uBackupLevel,
                                                                                  const std::string& strResultsPath)
{
    if (!m_ptrFileNameFactory)
    {
        m_uBackupLevel = uBackupLevel;
        m_strResultsPath = strResultsPath;
        m_ptrFileNameFactory = std::make_shared<CFileNameFactory>(uBackupLevel, strResultsPath);
    }
    return m_ptrFileNameFactory;
}

// Replaces the whole earlier result. Before the first call the item count is 0, so
// ShouldCompleteInScan would answer true, and ReferenceTime would return 0 rather than the scan
// start time.
CZuError CScanJobCallbackProxyClient::setScanResult(int64_t llReferenceTime, const std::list<std::string>& listMessages,
                                                    uint32_t uItemCount, uint32_t uCollectFileCount)
{
    m_llScanReferenceTime = llReferenceTime;
    m_listClientMessages = listMessages;
    m_uItemCount = uItemCount;
    m_uCollectFileCount = uCollectFileCount;
    return CZuError();
}

// With 120 items in 5 collect files reported, both file figures are 5 and llItems is 120. Sizes,
// folders and deletions are not part of the stored result and are given as 0.
CZuError CScanJobCallbackProxyClient::GetScanStats(int& nResources, int& nCollectFiles, long long& llItems,
                                                   unsigned long long& ullDataSize, unsigned long long& ullFolders,
                                                   long long& llDeletedItems)
{
    nResources = int(m_uCollectFileCount);
    nCollectFiles = int(m_uCollectFileCount);
    llItems = m_uItemCount;
    ullDataSize = 0;
    ullFolders = 0;
    llDeletedItems = 0;
    return CZuError();
}

// Looks at the item count alone; unlike the base class it weighs neither deletions nor failed
// items.
CZuError CScanJobCallbackProxyClient::ShouldCompleteInScan(bool& bComplete)
{
    bComplete = m_uItemCount == 0;
    LOG(0, "Job should %s in scan phase.", bComplete ? "complete" : "not complete");
    return CZuError();
}

// Only -1 triggers the fallback; a reported 0 is returned as it is. If the options bag holds no
// start time, the fallback itself yields 0.
int64_t CScanJobCallbackProxyClient::ReferenceTime()
{
    if (m_llScanReferenceTime != -1)
        return m_llScanReferenceTime;
    int64_t llStart = 0;
    SXScannerConfigurationBagId::idScanStartTime.TryRead(GetOptionsBag(), llStart);
    LOG(0, "The client reported no reference time; the scan start time %lld stands in for it", (long long)llStart);
    return llStart;
}

CTimeStamp CScanJobCallbackProxyClient::getScanReftTime() { return CTimeStamp::FromUnixTime(ReferenceTime()); }

// Each added piece brings its own leading space. With SYNCLIB disabled, the attribute off and a
// reference time of 1000, the base text is followed by " -noSYNCLIB -setBackupAtt 0 -r 1000".
CZuError CScanJobCallbackProxyClient::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    CZuError error = CScanJobCallback::GetNextPhaseArguments(strText, action);
    if (error.IsError())
        return error.Push(FXLOC);
    if (m_bDisableSYNCLIB)
        strText += " -noSYNCLIB";
    strText += " ";
    if (m_bSetBackupAtt)
    {
        LOG(3, "Enabling PostOps Phase for setting OpenVMS file backup time attribute.");
        strText += "-setBackupAtt 1";
    }
    else
    {
        LOG(5, "OpenVMS PostOps Phase disabled.");
        strText += "-setBackupAtt 0";
    }
    strText += FXErrorUtil::Format(" -r %ld", long(ReferenceTime()));
    return CZuError();
}
