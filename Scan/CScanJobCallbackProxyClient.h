#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "Scan/CScanJobCallback.h"

// Callback of the proxy-client job: the scan runs on the remote client, so it serves no local
// scan. It hands out plain options and names, keeps what the client reported (reference time,
// messages, item and collect-file counts) and turns it into the statistics, the completion
// decision, the job's reference time and the next-phase arguments.
//
// A reference time of -1 is the client's "not reported": the scan start time stands in for it
// (logged), so neither " -r -1" nor a 1969 reference time reaches the job manager.
class CScanJobCallbackProxyClient : public CScanJobCallback
{
public:
    CScanJobCallbackProxyClient();
    ~CScanJobCallbackProxyClient() override;

    std::string AsString() const override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    CZuError GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions) override;
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
    using CScanJobCallback::GetFileNameFactory;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel, const std::string& strResultsPath) override;
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    CZuError ShouldCompleteInScan(bool& bComplete) override;
    bool shouldOverrideScanReftTime() override { return true; }
    CTimeStamp getScanReftTime() override;

    CZuError setScanResult(int64_t llReferenceTime, const std::list<std::string>& listMessages, uint32_t uItemCount,
                           uint32_t uCollectFileCount);
    void setDisableSYNCLIB() { m_bDisableSYNCLIB = true; }
    void setVMSsetBackupAtt() { m_bSetBackupAtt = true; }
    const std::list<std::string>& GetClientMessages() const { return m_listClientMessages; }

private:
    // The client's reference time, or the scan start time where the client reported none.
    int64_t ReferenceTime();

    int64_t m_llScanReferenceTime = 0;
    std::list<std::string> m_listClientMessages;
    uint32_t m_uItemCount = 0;
    uint32_t m_uCollectFileCount = 0;
    bool m_bDisableSYNCLIB = false;
    bool m_bSetBackupAtt = false;
};
