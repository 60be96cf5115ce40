#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"

class CCommandLineArguments;
class CScanJobHYV;
class CScanJobCallbackHYV;
class CScannerOptions;

// The scan entry of the virtual-server file scan: the virtual-server agent's host program uses it
// in place of CFileScan to scan the paths of a directive file with fixed options and prefixed
// work-file names. It reads its own command line (-vm, -cn, -t, -r, -a, -j, -directive, -prefix),
// runs the job's life cycle once and turns any failure of the job into Win32 774 "File Scan
// Failed" (the job's own error is in the log). It has no job-manager client, sends nothing to
// the job manager, starts no alive thread and never runs the job a second time.
//
// Order of use: CreateScanJob, CreateScanJobCallback, ProcessCommandLine, Process, then the
// getters (meaningful only after Process). Everything runs on the caller's thread.
class CFileScanHYV
{
public:
    CFileScanHYV();
    virtual ~CFileScanHYV();

    virtual CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs);
    virtual CZuError CreateScanJob();
    virtual CZuError CreateScanJobCallback();
    virtual CZuError Process();
    virtual CZuError GetTempDirchangeFileName(std::string& strName);
    virtual CZuError GetDirchangeFileName(std::string& strName);
    virtual CZuError GetSubclientJRPath(std::string& strPath);

    std::shared_ptr<CScanJobHYV> GetScanJob() const { return m_ptrScanJob; }
    std::shared_ptr<CScanJobCallbackHYV> GetScanJobCallback() const { return m_ptrScanJobCallback; }
    const std::string& GetDirectiveFile() const { return m_strDirectiveFile; }

private:
    std::shared_ptr<CScanJobHYV> m_ptrScanJob;
    std::shared_ptr<CScanJobCallbackHYV> m_ptrScanJobCallback;
    std::shared_ptr<CScannerOptions> m_ptrScannerOptions;
    std::string m_strDirectiveFile;

    CFileScanHYV(const CFileScanHYV&) = delete;
    CFileScanHYV& operator=(const CFileScanHYV&) = delete;
};
