#pragma once
#include <memory>
#include <string>

#include "Scan/Brindle/CScannerOptionsBrindle.h"

// The settings loader the archiving callback creates: the archiving rules (CScannerOptionsBrindle),
// then what the archiving scan needs on Unix: the mandatory-lock test and the small-file rule,
// native snapshots for the access-time rule, the stub cache, the load-content-file switch, the
// modification- and change-time switches, the GPFS scan and the archiver-driver switch. The Unix
// loader of the plain file-system jobs does not run for archiving jobs; the few Unix job keys
// archiving needs are written here.
//
// "UseStubCache" is true exactly when the client's stub cache is configured with a root.
class ScannerOptionsBrindle_UNIX : public CScannerOptionsBrindle
{
public:
    ScannerOptionsBrindle_UNIX();
    ~ScannerOptionsBrindle_UNIX() override;

    CZuError LoadConfiguration(const std::string& appIdText) override;

private:
    void LoadSmallFileAndLockSettings();
    void LoadStubCacheSettings();
    void LoadTimeSettings(ApplicationId& appId, Subclient& subclient);
    void LoadGpfsAndDriverSettings();
};

typedef std::shared_ptr<ScannerOptionsBrindle_UNIX> ScannerOptionsBrindle_UNIXPtr;
