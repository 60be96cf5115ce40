/*
 * Answers the GUID of a deployment id from the server fixture's record, which init must load
 * first; both steps return a scripted failure before doing their work.
 */
#include "Platform/Config/QDRealmset.h"

#include "Base/FXErrorUtil.h"

QDRealmset::QDRealmset(uint32_t uRealmsetId) : m_uRealmsetId(uRealmsetId) {}

QDRealmset::~QDRealmset() {}

int QDRealmset::init()
{
    auto ptrRecord = std::make_unique<Realmset>(CServerFixtures::ServerRecord());
    const int status = ptrRecord->FailStatus("QDRealmset::init");
    if (status != 0)
        return status;
    // Kept only after the check passes: a failed init leaves any earlier record in place.
    m_ptrRecord = std::move(ptrRecord);
    return 0;
}

int QDRealmset::getRealmsetGUID(std::string& strGUID) const
{
    if (!m_ptrRecord)
        return 1;
    const int status = m_ptrRecord->FailStatus("getRealmsetGUID");
    if (status != 0)
        return status;
    const std::string key = "realmsetGUID." + std::to_string(m_uRealmsetId);
    std::string value;
    // A missing or empty property falls back to the id: 26 gives
    // "0000001A-0000-0000-0000-000000000000".
    if (m_ptrRecord->getProperty(key, value) == 0 && !value.empty())
        strGUID = value;
    else
        strGUID = FXErrorUtil::Format("%08X-0000-0000-0000-000000000000", m_uRealmsetId);
    return 0;
}
