/*
 * Collects a job's system filters and exceptions from two server records, first the client's and
 * then the subclient's, into sets that merge duplicates. Of the constructor's values only the
 * client name, realmset and application number steer the result; the others are just kept for the
 * getters. Each run starts by clearing both sets, so results do not pile up over repeated calls.
 */
#include "Platform/Content/CSystemFilterEnumerator.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"

namespace
{
// Adds to the set without clearing it, which lets client and subclient lists be merged: "/tmp" in
// both is stored once. Blank entries are skipped.
void ReadSet(const CServerFixtures::Record& record, const char* key, std::set<std::string, __less_fscase_cmp>& out)
{
    // The NUL separator makes the key a single path step, whatever characters it holds.
    auto child = record.get_child_optional(CServerFixtures::Record::path_type(key, '\0'));
    if (!child)
        return;
    for (const auto& entry : *child)
        if (!entry.second.data().empty())
            out.insert(entry.second.data());
}
} // namespace

CSystemFilterEnumerator::CSystemFilterEnumerator(const std::string& instance, const std::string& clientName,
                                                 QDBkpLevel backupLevel, const std::string& resultsFolder,
                                                 uint32_t realmsetId, uint32_t appNumber, uint64_t appType, bool defaultSubclient, bool laptopClient,
                                                 bool snapshotJob, bool lastFlag)
    : m_instance(instance),
      m_clientName(clientName),
      m_backupLevel(backupLevel),
      m_resultsFolder(resultsFolder),
      m_realmsetId(realmsetId),
      m_appNumber(appNumber),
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
    SystemFilters.clear();
    SystemFilterExceptions.clear();
    if (m_clientName.empty())
        return CZuError::Success();
    CServerFixtures::RecordPtr client = CServerFixtures::FindClient(m_clientName);
    // An unknown client ends the run as a success with empty sets, and the subclient's lists are
    // not read either.
    if (!client)
        return CZuError::Success();
    // Here "/" does separate, so the value is looked up as "enumerateSystemFilters" inside "fail".
    // Its presence alone causes the failure; the text only goes into the message.
    if (auto status = client->get_optional<std::string>(CServerFixtures::Record::path_type("fail/enumerateSystemFilters", '/')))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "System filter enumeration failed (%s)", status->c_str());
    ReadSet(*client, "systemFilters", SystemFilters);
    ReadSet(*client, "systemFilterExceptions", SystemFilterExceptions);
    // The subclient's own system filters (skerro-admin subclient add --system-filter).
    if (CServerFixtures::RecordPtr subclient = CServerFixtures::FindSubclient(m_realmsetId, m_appNumber))
    {
        ReadSet(*subclient, "systemFilters", SystemFilters);
        ReadSet(*subclient, "systemFilterExceptions", SystemFilterExceptions);
    }
    return CZuError::Success();
}
