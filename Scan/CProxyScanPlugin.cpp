/*
 * Forwards each operation to the owned plug-in scan and converts the returned error at the call
 * site, so that the location recorded is that of the operation. The only state added on the way is
 * the settings held by this object and a short-lived adapter for the abort check.
 */
#include "Scan/CProxyScanPlugin.h"

#include "Platform/PluginHost/CPluginHost.h"

namespace
{
// The job's abort check as the plug-in asks it.
class CAbortForPlugin : public IProxyScanAbort
{
public:
    // Keeps a reference to the caller's shared pointer, not a copy, so that pointer must outlive
    // this object.
    explicit CAbortForPlugin(const std::shared_ptr<CAbortOperationCheck>& ptrAbort) : m_ptrAbort(ptrAbort) {}
    // Without an abort check the answer is false, and the scan runs on.
    bool IsAborted() override { return m_ptrAbort && m_ptrAbort->IsAborted(); }

private:
    const std::shared_ptr<CAbortOperationCheck>& m_ptrAbort;
};
}  // namespace

CZuError CProxyScanPlugin::StartClientProcess() { return CPluginHost::FromPluginError(m_ptrScan->StartClientProcess(), FXLOC); }

CZuError CProxyScanPlugin::AcceptConnection() { return CPluginHost::FromPluginError(m_ptrScan->AcceptConnection(), FXLOC); }

// Reads the settings at the moment of the call, so a change made afterwards does not reach the
// plug-in through this call.
CZuError CProxyScanPlugin::SendConfiguration()
{
    return CPluginHost::FromPluginError(m_ptrScan->SendConfiguration(m_nReadersPerVolume, m_bPreserveAccessTime, m_bVTLBackup),
                                        FXLOC);
}

CZuError CProxyScanPlugin::Initialize(uint32_t uRealmsetId, uint32_t uAppNumber, uint32_t uReserved, int64_t llJobId,
                                      uint32_t uBackupType, uint32_t uReferenceTime, const std::string& strHost, uint16_t usPort)
{
    return CPluginHost::FromPluginError(
        m_ptrScan->Initialize(uRealmsetId, uAppNumber, uReserved, llJobId, uBackupType, uReferenceTime, strHost, usPort), FXLOC);
}

CZuError CProxyScanPlugin::SendJobComplete() { return CPluginHost::FromPluginError(m_ptrScan->SendJobComplete(), FXLOC); }

CZuError CProxyScanPlugin::SendScanContent(const std::list<std::string>& listContent, const std::list<std::string>& listExceptions,
                                           const std::list<std::string>& listFilters,
                                           const std::list<std::string>& listFilterExceptions, const OptionList& options)
{
    return CPluginHost::FromPluginError(
        m_ptrScan->SendScanContent(listContent, listExceptions, listFilters, listFilterExceptions, options), FXLOC);
}

CZuError CProxyScanPlugin::RunScan(const std::string& strDirChangeTemp, bool& bFailPhase, bool& bFailJob, int64_t& llReferenceTime,
                                   std::list<std::string>& listMessages, uint32_t& uItemCount, uint32_t& uCollectFileCount,
                                   std::shared_ptr<CAbortOperationCheck> ptrAbort)
{
    // The adapter refers to the by-value parameter ptrAbort, which lives until RunScan returns.
    // The plug-in gets its plain address and must not use it after the call.
    CAbortForPlugin abort(ptrAbort);
    // The results come back through the caller's own references. The m_noSYNCLIB setting travels
    // with this call, not with SendConfiguration.
    return CPluginHost::FromPluginError(m_ptrScan->RunScan(strDirChangeTemp, bFailPhase, bFailJob, llReferenceTime, listMessages,
                                                           uItemCount, uCollectFileCount, m_noSYNCLIB, &abort),
                                        FXLOC);
}
