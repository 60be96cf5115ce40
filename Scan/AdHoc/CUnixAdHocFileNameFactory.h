#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/AdHoc/TAdHocFileNames.h"
#include "Scan/Unix/CUnixFileNameFactory.h"

// The ad-hoc work-file names over the Unix file-system names (see TAdHocFileNames).
class CUnixAdHocFileNameFactory : public TAdHocFileNames<CUnixFileNameFactory>
{
public:
    CUnixAdHocFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder);
    ~CUnixAdHocFileNameFactory() override;
};
