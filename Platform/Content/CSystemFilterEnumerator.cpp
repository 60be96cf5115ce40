#include "Platform/Content/CSystemFilterEnumerator.h"

CSystemFilterEnumerator::CSystemFilterEnumerator(const std::string& instance, const std::string& clientName,
                                                 QDBkpLevel backupLevel, const std::string& resultsFolder,
                                                 uint64_t appType, bool defaultSubclient, bool laptopClient,
                                                 bool snapshotJob, bool lastFlag)
    : m_instance(instance),
      m_clientName(clientName),
      m_backupLevel(backupLevel),
      m_resultsFolder(resultsFolder),
      m_appType(appType),
      m_defaultSubclient(defaultSubclient),
      m_laptopClient(laptopClient),
      m_snapshotJob(snapshotJob),
      m_lastFlag(lastFlag)
{
}

CSystemFilterEnumerator::~CSystemFilterEnumerator()
{
}

CZuError CSystemFilterEnumerator::Enumerate()
{
    return CZuError::Success();
}
