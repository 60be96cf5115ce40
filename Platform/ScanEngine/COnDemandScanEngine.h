#pragma once
#include <sys/stat.h>

#include <list>
#include <string>

#include "Platform/ScanEngine/CScanEngine.h"

class CUserReadCheck;

// The scan engine of on-demand jobs: a work unit's content paths are files, not folders to walk.
// For each content path it reports the folder that holds it (once per unit) and then the file
// itself, both to the callback's output handler of the unit's volume. A content path that is no
// regular file (a folder, a symbolic link, a device, a missing path) and a path inside the deny
// list are skipped and logged; nothing below a folder is ever reported. In an impersonated scan a
// content file the user may not read is a scan failure (CUserReadCheck). One thread per unit.
class COnDemandScanEngine : public CScanEngine
{
public:
    COnDemandScanEngine() {}
    ~COnDemandScanEngine() override;

    void SetBlackListScanContent(std::list<std::string>& listDenied) { m_listDenied = listDenied; }
    const std::list<std::string>& GetBlackListScanContent() const { return m_listDenied; }

    CZuError ProcessWorkUnit(const CWorkUnitPtr& ptrUnit) override;
    std::string getDescription() const override { return "COnDemandScanEngine"; }
    bool CanProcessWorkUnit(const CWorkUnitPtr& ptrUnit) const override { return ptrUnit != nullptr; }

private:
    bool IsDenied(const std::string& strPath) const;
    // A content file the impersonated scan's user may not read goes to the scan failures (the
    // errno, and the user's name for a permission refusal).
    CZuError ReportRefused(const CWorkUnitPtr& ptrUnit, const CUserReadCheck& userRead, const std::string& strLocal,
                           const std::string& strSource, const struct stat& status, int refused);

    std::list<std::string> m_listDenied;
};
