#pragma once
#include <sys/stat.h>

#include <list>
#include <mutex>
#include <set>
#include <string>

#include "Platform/ScanEngine/CScanEngine.h"

class CUserReadCheck;

// The scan engine of on-demand jobs: a work unit's content paths are files, not folders to walk.
// For each content path it reports the folder that holds it (once per job, whichever unit lists a
// file of it first) and then the file itself, both to the callback's output handler of the unit's
// volume. A content path that is not absolute and canonical, or that cannot be opened for reading
// as a regular file without following a link on its path (missing, refused, a folder, a symbolic
// link in its place or on its path, a device), is a scan failure that says why; a path inside the deny list is skipped and logged; nothing below a
// folder is ever reported. In an impersonated scan a content file the user may not read is a scan
// failure too (CUserReadCheck). One thread per unit.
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
    // A content path that is not backed up goes to the scan failures: its code (an errno) and, when
    // given, a text that says why (no ":", "#" or line break in it). In an impersonated scan a
    // permission refusal names the user instead, as the walk's failures do.
    CZuError ReportFailure(const CWorkUnitPtr& ptrUnit, const CUserReadCheck& userRead, const std::string& strLocal,
                           const std::string& strSource, const struct stat* pStatus, int code, const std::string& strText);
    // The failure of a content path that could not be opened for reading (`opened`), with what
    // the path is instead of a regular file when that is the reason.
    CZuError ReportUnusable(const CWorkUnitPtr& ptrUnit, const CUserReadCheck& userRead, const std::string& strLocal,
                            const std::string& strSource, const CZuError& opened);

    // Whether the folder is not yet reported by any unit (and is now taken as reported).
    bool FirstReportOfFolder(const std::string& strFolder);

    std::list<std::string> m_listDenied;
    std::mutex m_reportedLock;
    std::set<std::string> m_reportedFolders;
};
