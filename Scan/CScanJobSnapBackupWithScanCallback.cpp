/*
 * Names the callback for log and error texts and answers each request for a previous dir-change
 * image with an empty pointer.
 */
#include "Scan/CScanJobSnapBackupWithScanCallback.h"

CScanJobSnapBackupWithScanCallback::CScanJobSnapBackupWithScanCallback() {}

CScanJobSnapBackupWithScanCallback::~CScanJobSnapBackupWithScanCallback() {}

std::string CScanJobSnapBackupWithScanCallback::AsString() const
{
    return "CScanJobSnapBackupWithScanCallback";
}

std::shared_ptr<IDirChange> CScanJobSnapBackupWithScanCallback::GetPreviousDirChangeInterface()
{
    return std::shared_ptr<IDirChange>();
}
