/*
 * Creates the database scanner options on the first request and hands out that same object
 * afterwards.
 */
#include "Scan/CScanJobSnapBackupWithScanCallbackDB.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/CScanJobSnapBackupDBOptions.h"

CScanJobSnapBackupWithScanCallbackDB::CScanJobSnapBackupWithScanCallbackDB() {}

CScanJobSnapBackupWithScanCallbackDB::~CScanJobSnapBackupWithScanCallbackDB() {}

std::string CScanJobSnapBackupWithScanCallbackDB::AsString() const
{
    return "CScanJobSnapBackupWithScanCallbackDB";
}

CZuError CScanJobSnapBackupWithScanCallbackDB::GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions)
{
    // GetCallbackOptionsBag asks here during command-line processing, so entries written then,
    // such as the scan start time, go through the object later callers get.
    if (!m_ptrScannerOptions)
    {
        m_ptrScannerOptions = MakeNoThrow<CScanJobSnapBackupDBOptions>();
        if (!m_ptrScannerOptions)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    }
    ptrOptions = m_ptrScannerOptions;
    return CZuError::Success();
}
