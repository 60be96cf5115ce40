#pragma once
#include <cstdint>
#include <memory>

#include "Base/CZuError.h"
#include "Scan/EScanJobType.h"

class CBackupJobClient;
class CCommandLineArguments;
class CScanJobFactory;
class CScannerOptions;

// The scan engine's entry point. The host parses the job's command line, builds one CFileScan
// with it and calls Process once with the job factory: the job type is identified and admitted,
// the job and its callback are created and run, and the outcome is reported to the job manager.
//
// Admission: this scan is the second scan mode. A job type it does not handle, or a job on an
// application indexed the old way (IndexV1) that is not admitted to this scan, is refused so
// that the old method runs instead.
class CFileScan
{
public:
    explicit CFileScan(std::shared_ptr<CCommandLineArguments> ptrArgs);
    virtual ~CFileScan();

    // Runs the scan phase of the job.
    virtual CZuError Process(std::shared_ptr<CScanJobFactory> ptrFactory);

    // True when this scan must refuse the job type (10, 18, 21 and 47 always; 44 when the agent
    // setting "sEnableV1ScanForSnapDiff" starts with y or Y).
    bool UnSupportedType(EScanJobType type);
    // True when this scan may run although IndexV2 is not in use: type 50, or an application
    // type admitted under IndexV1 (5, 22, 38, 80, 104, 106, 125, 1000).
    bool AllowToRunNewScanIndexV1(EScanJobType type);
    // True when IndexV2 is enabled for the job's application.
    bool IsIndexV2();
    // Client application types of file-server scans: 2, 3, 5, 10.
    static bool IsFileServerScan(int32_t nClientAppType);
    // Distributed application types of distributed cluster scans: 11 (Gluster), 13 (Lustre).
    static bool IsDistributedClusterScan(int32_t nDistributedAppType);
    // True when the next phase must receive " -TrueUp ": a true-up qualified job of a
    // file-server or distributed cluster scan.
    bool IsTrueUpArgumentRequired(std::shared_ptr<CScannerOptions> ptrOptions);

protected:
    std::shared_ptr<CBackupJobClient> m_ptrJobClient;
    std::shared_ptr<CCommandLineArguments> m_ptrArgs;

private:
    CFileScan(const CFileScan&) = delete;
    CFileScan& operator=(const CFileScan&) = delete;
};

typedef std::shared_ptr<CFileScan> CFileScanPtr;
