#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Scan/Unix/CUnixScanJobCallback.h"

// The callback of the virtual-server file scan: one fixed scan engine (the fast find-first
// walker), the fixed options of CScannerOptionsHYV (one object, created on the first request and
// shared by the entry, the job and the content), work-file names that begin with the run's prefix
// (CFileNameFactoryHYV), no job-control client and no copy of the job-results folder into the
// backup. Everything else is the Unix callback's.
class CScanJobCallbackHYV : public CUnixScanJobCallback
{
public:
    CScanJobCallbackHYV();
    ~CScanJobCallbackHYV() override;

    std::string AsString() const override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
    CZuError initJobControl(const std::string& strJobToken) override;
    using CUnixScanJobCallback::GetFileNameFactory;
    // The factory made for this type and folder with the prefix of the time it was made.
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel, const std::string& strResultsPath) override;
    std::shared_ptr<IPostProcessResultFolder> GetPostProcessResultFolderInterface() override;
    virtual void SetPrefix(const std::string& strPrefix);

    const std::string& GetPrefix() const { return m_strPrefix; }

private:
    std::string m_strPrefix;
};

typedef std::shared_ptr<CScanJobCallbackHYV> CScanJobCallbackHYVPtr;
