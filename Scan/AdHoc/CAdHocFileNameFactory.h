#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/AdHoc/CUnixAdHocFileNameFactory.h"

// The names the Unix callback gives an ad-hoc file-system job: the ad-hoc names, and a removal
// of an earlier run's files that also takes the index-done markers ("CIdxDone*").
class CAdHocFileNameFactory : public CUnixAdHocFileNameFactory
{
public:
    CAdHocFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder);
    ~CAdHocFileNameFactory() override;

    CZuError DeleteSubclientFiles() override;
};
