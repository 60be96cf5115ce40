#pragma once
#include <memory>

#include "Platform/ClProxy/ProxyScan.h"
#include "Platform/Loadable/Interface/ProxyScan.h"

// The proxy scan a proxy-client job drives, over a proxy scan of the plug-in library "ClProxy"
// (owned): every operation is the plug-in's, the settings of this object handed over with the
// configuration and the plug-in's errors turned into CZuError.
class CProxyScanPlugin final : public ProxyScan
{
public:
    explicit CProxyScanPlugin(IProxyScan* pScan) : m_ptrScan(pScan) {}

    CZuError StartClientProcess() override;
    CZuError AcceptConnection() override;
    CZuError SendConfiguration() override;
    CZuError Initialize(uint32_t uRealmsetId, uint32_t uAppNumber, uint32_t uReserved, int64_t llJobId, uint32_t uBackupType,
                        uint32_t uReferenceTime, const std::string& strHost, uint16_t usPort) override;
    CZuError SendJobComplete() override;
    CZuError SendScanContent(const std::list<std::string>& listContent, const std::list<std::string>& listExceptions,
                             const std::list<std::string>& listFilters, const std::list<std::string>& listFilterExceptions,
                             const OptionList& options) override;
    CZuError RunScan(const std::string& strDirChangeTemp, bool& bFailPhase, bool& bFailJob, int64_t& llReferenceTime,
                     std::list<std::string>& listMessages, uint32_t& uItemCount, uint32_t& uCollectFileCount,
                     std::shared_ptr<CAbortOperationCheck> ptrAbort) override;

private:
    std::unique_ptr<IProxyScan> m_ptrScan;
};
