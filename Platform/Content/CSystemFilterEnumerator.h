#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "Base/CZuError.h"
#include "Platform/JobManager/QDBkpLevel.h"

// Byte order of system-filter paths (plain strcmp; "/Z" before "/a").
struct __less_fscase_cmp
{
    bool operator()(const std::string& a, const std::string& b) const { return std::strcmp(a.c_str(), b.c_str()) < 0; }
};

// The system filters and their exceptions for one job, at every level: Enumerate fills the two
// sets from the lists "systemFilters" and "systemFilterExceptions" of the client fixture and of
// the job's subclient (empty when a fixture or a list is missing); "fail":
// {"enumerateSystemFilters": ...} of the client makes it fail with Win32 1627.
//
// The subclient is the job's own, named by its application id (realmset and application number)
// as the job knows it from its command line; never by the results folder, which is another one
// for jobs that keep their work files in a folder of their own.
class CSystemFilterEnumerator
{
public:
    CSystemFilterEnumerator(const std::string& instance, const std::string& clientName, QDBkpLevel backupLevel,
                            const std::string& resultsFolder, uint32_t realmsetId, uint32_t appNumber,
                            uint64_t appType, bool defaultSubclient, bool laptopClient, bool snapshotJob,
                            bool lastFlag);
    virtual ~CSystemFilterEnumerator();

    virtual CZuError Enumerate();

    const std::string& GetInstance() const { return m_instance; }
    const std::string& GetClientName() const { return m_clientName; }
    QDBkpLevel GetBackupLevel() const { return m_backupLevel; }
    const std::string& GetResultsFolder() const { return m_resultsFolder; }
    uint32_t GetRealmsetId() const { return m_realmsetId; }
    uint32_t GetAppNumber() const { return m_appNumber; }
    uint64_t GetAppType() const { return m_appType; }
    bool IsDefaultSubclient() const { return m_defaultSubclient; }
    bool IsLaptopClient() const { return m_laptopClient; }
    bool IsSnapshotJob() const { return m_snapshotJob; }
    bool GetLastFlag() const { return m_lastFlag; }

    std::set<std::string, __less_fscase_cmp> SystemFilters;
    std::set<std::string, __less_fscase_cmp> SystemFilterExceptions;

private:
    std::string m_instance;
    std::string m_clientName;
    QDBkpLevel m_backupLevel;
    std::string m_resultsFolder;
    uint32_t m_realmsetId;
    uint32_t m_appNumber;
    uint64_t m_appType;
    bool m_defaultSubclient;
    bool m_laptopClient;
    bool m_snapshotJob;
    bool m_lastFlag;
};

typedef std::shared_ptr<CSystemFilterEnumerator> CSystemFilterEnumeratorPtr;
