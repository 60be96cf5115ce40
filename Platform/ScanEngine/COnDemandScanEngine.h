#pragma once
#include <list>
#include <string>

#include "Platform/ScanEngine/CScanEngine.h"

// The scan engine of on-demand jobs: a work unit's content paths are files, not folders to walk.
// For each content path it reports the folder that holds it (once per unit) and then the file
// itself, both to the callback's output handler of the unit's volume. A content path that is no
// regular file (a folder, a symbolic link, a device, a missing path) and a path inside the deny
// list are skipped and logged; nothing below a folder is ever reported. One thread per unit.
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

    std::list<std::string> m_listDenied;
};
