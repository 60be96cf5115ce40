#pragma once
#include <memory>
#include <string>

#include "Scan/CScannerOptions.h"

// The settings of a Unix file-system job: the common settings, then which time stamps decide
// that a file changed, the mount options of auto-mounted NAS shares, the GPFS scan, hard-link
// backup, top-level content and the handling of incomplete large files.
class CUnixScannerOptions : public CScannerOptions
{
public:
    CUnixScannerOptions();
    ~CUnixScannerOptions() override;

    CZuError LoadConfiguration(const std::string& appIdText) override;

private:
    void LoadTimeStampSettings(SubclientConf& conf, uint64_t appType);
    void LoadGpfsScanSettings(QDPlatformInfo& settings);
    void LoadHardLinkSettings(QDPlatformInfo& settings, uint64_t appType);
};

typedef std::shared_ptr<CUnixScannerOptions> CUnixScannerOptionsPtr;
