/*
 * Passes the load straight on to the common scanner options and adds nothing to them.
 */
#include "Scan/CScanJobSnapBackupOptions.h"

CScanJobSnapBackupOptions::CScanJobSnapBackupOptions() {}

CScanJobSnapBackupOptions::~CScanJobSnapBackupOptions() {}

CZuError CScanJobSnapBackupOptions::LoadConfiguration(const std::string& appIdText)
{
    return CScannerOptions::LoadConfiguration(appIdText);
}
