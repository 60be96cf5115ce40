#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "Base/CAbortOperationCheck.h"
#include "Base/CZuError.h"

// The proxy scan of a remote client ("libClProxy.so", loaded at run time): it starts the scan
// process on the client, hands it the job's settings and content, waits for the remote scan and
// returns the client's verdict. The entry "createProxyScan" makes a proxy scan of the plug-in
// interface (Platform/Loadable/Interface/ProxyScan.h), driven through a CProxyScanPlugin.
class ProxyScan
{
public:
    typedef std::list<std::pair<std::string, std::string>> OptionList;

    virtual ~ProxyScan() {}

    virtual CZuError StartClientProcess() = 0;
    virtual CZuError AcceptConnection() = 0;
    virtual CZuError SendConfiguration() = 0;
    // Realmset id, application number, a reserved 0, job id, backup type, reference time (Unix
    // seconds), client host and port.
    virtual CZuError Initialize(uint32_t uRealmsetId, uint32_t uAppNumber, uint32_t uReserved, int64_t llJobId,
                                uint32_t uBackupType, uint32_t uReferenceTime, const std::string& strHost,
                                uint16_t usPort) = 0;
    virtual CZuError SendJobComplete() = 0;
    virtual CZuError SendScanContent(const std::list<std::string>& listContent,
                                     const std::list<std::string>& listExceptions,
                                     const std::list<std::string>& listFilters,
                                     const std::list<std::string>& listFilterExceptions, const OptionList& options) = 0;
    // Blocks until the remote scan ends. The client's verdict comes back in the two flags, its
    // reference time (-1: not reported), its messages and its totals. The abort check is asked
    // while the scan runs.
    virtual CZuError RunScan(const std::string& strDirChangeTemp, bool& bFailPhase, bool& bFailJob,
                             int64_t& llReferenceTime, std::list<std::string>& listMessages, uint32_t& uItemCount,
                             uint32_t& uCollectFileCount, std::shared_ptr<CAbortOperationCheck> ptrAbort) = 0;

    void setNumberOfReadersPerVolume(int32_t nReaders) { m_nReadersPerVolume = nReaders; }
    void setPreserveAccessTime(bool bPreserve) { m_bPreserveAccessTime = bPreserve; }
    void setVTLBackup(bool bVTL) { m_bVTLBackup = bVTL; }

    // Set by RunScan when the next phase must run without SYNCLIB.
    bool m_noSYNCLIB = false;
    int32_t m_nReadersPerVolume = 0;
    bool m_bPreserveAccessTime = false;
    bool m_bVTLBackup = false;
};

