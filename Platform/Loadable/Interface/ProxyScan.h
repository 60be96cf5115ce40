#pragma once
// The proxy scan library "ClProxy" of proxy-client jobs: after SkerroPluginInit, its entry
// "createProxyScan" makes a proxy scan (null when it cannot), owned and deleted by the agent. The
// operations are those of the agent's ProxyScan, in the order a job calls them.
#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "Platform/Loadable/Interface/PluginHost.h"

// Asked while the remote scan runs whether the job is told to stop.
class IProxyScanAbort
{
public:
    virtual bool IsAborted() = 0;

protected:
    ~IProxyScanAbort() = default;
};

class IProxyScan
{
public:
    typedef std::list<std::pair<std::string, std::string>> OptionList;

    virtual ~IProxyScan() = default;
    // Realmset id, application number, a reserved 0, job id, backup type, reference time (Unix
    // seconds), client host and port.
    virtual SPluginError Initialize(uint32_t uRealmsetId, uint32_t uAppNumber, uint32_t uReserved, int64_t llJobId,
                                    uint32_t uBackupType, uint32_t uReferenceTime, const std::string& strHost,
                                    uint16_t usPort) = 0;
    virtual SPluginError StartClientProcess() = 0;
    virtual SPluginError AcceptConnection() = 0;
    virtual SPluginError SendConfiguration(int32_t nReadersPerVolume, bool bPreserveAccessTime, bool bVTLBackup) = 0;
    virtual SPluginError SendScanContent(const std::list<std::string>& listContent, const std::list<std::string>& listExceptions,
                                         const std::list<std::string>& listFilters,
                                         const std::list<std::string>& listFilterExceptions, const OptionList& options) = 0;
    // Blocks until the remote scan ends: the client's verdict, reference time (-1: not reported),
    // messages, totals and whether the next phase must run without SYNCLIB (set on success only).
    // pAbort (may be null) is asked while the scan runs.
    virtual SPluginError RunScan(const std::string& strDirChangeTemp, bool& bFailPhase, bool& bFailJob, int64_t& llReferenceTime,
                                 std::list<std::string>& listMessages, uint32_t& uItemCount, uint32_t& uCollectFileCount,
                                 bool& bNoSyncLib, IProxyScanAbort* pAbort) = 0;
    virtual SPluginError SendJobComplete() = 0;
};

extern "C" typedef IProxyScan* (*PFN_CreateProxyScanPlugin)();
