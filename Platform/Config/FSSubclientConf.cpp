/*
 * Loads one subclient record and hands its content and exclusion lists to a callback, line by
 * line. load must succeed first: it fills m_record, which dirnames and nodirs read, and both
 * answer kNotFound while it is null. Each list is complete before Deliver sends the first line.
 * nodirs may add the content of other subclients in the same backup set.
 */
#include "Platform/Config/FSSubclientConf.h"

#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"

#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CConfigEntity.h"
#include "Platform/Config/FSCallback.h"

namespace
{
const int kNotConfigured = 3;

std::string Text(const CServerFixtures::Record& record, const char* key, const char* def = "")
{
    return record.get<std::string>(key, def);
}

// Accepts both shapes of a key: a single text gives one item, an array one item per element, and a
// missing key an empty list. So "content" holding "/data" yields one entry, and an array of "/a"
// and "/b" yields two in order.
std::vector<std::string> List(const CServerFixtures::Record& record, const char* key)
{
    std::vector<std::string> items;
    if (auto child = record.get_child_optional(key))
    {
        if (child->empty() && !child->data().empty())
            items.push_back(child->data());
        for (const auto& item : *child)
            items.push_back(item.second.data());
    }
    return items;
}

// A non-zero answer from putLine ends the delivery and becomes the result. The text belongs to the
// list, so a callback that keeps it must copy it.
int Deliver(FSCallback* callback, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        if (int r = callback->putLine(line.c_str()))
            return r;
    return 0;
}
} // namespace

FSSubclientConf::FSSubclientConf()
    : m_allowOverlap(false), m_patternOptimization(false), m_skerroMode(false), m_errCode(0)
{
}

FSSubclientConf::~FSSubclientConf() {}

int FSSubclientConf::load(ApplicationId* appId, time_t asOf)
{
    // Drop the earlier record before any check, so a failed load cannot leave dirnames and nodirs
    // reading the previous subclient.
    m_record.reset();
    m_errCode = 0;
    Subclient* subclient = appId ? appId->getSubclient() : nullptr;
    if (!subclient)
    {
        m_errCode = kNotConfigured;
        LOG(-1, "Subclient [%s] of application id [%s] is not configured", m_name.c_str(),
            appId ? appId->GetIdText().c_str() : "");
        return -1;
    }
    if (int s = subclient->FailStatus("load"))
    {
        std::string code;
        // getErrCode gets the configured code or else the scripted status, while the return value
        // is forced negative: a status of 5 without a code gives 5 there and returns -5.
        m_errCode = subclient->getProperty("options.loadErrCode", code) == 0 ? atoi(code.c_str()) : s;
        return s < 0 ? s : -s;
    }
    m_record = subclient->GetRecordPtr();
    uint32_t realmset = 0, app = 0;
    if (asOf > 0 && CArguments::ParseApplicationId(appId->GetIdText(), realmset, app))
    {
        m_record = CServerFixtures::FindSubclientAsOf(realmset, app, int64_t(asOf));
        if (!m_record)
        {
            m_errCode = kNotConfigured;
            LOG(-1, "Subclient [%s] of application id [%s] was not configured at %lld", m_name.c_str(),
                appId->GetIdText().c_str(), static_cast<long long>(asOf));
            return -1;
        }
    }
    return 0;
}

int FSSubclientConf::dirnames(FSCallback* callback, const char*)
{
    if (!m_record || !callback)
        return FXWin32::kNotFound;
    if (int s = CConfigEntity(m_record, "").FailStatus("dirnames"))
        return s;
    return Deliver(callback, List(*m_record, "content"));
}

int FSSubclientConf::nodirs(FSCallback* callback, const char* subclientName, size_t* pOwnCount)
{
    if (pOwnCount)
        *pOwnCount = 0;
    if (!m_record || !callback)
        return FXWin32::kNotFound;
    if (int s = CConfigEntity(m_record, "").FailStatus("nodirs"))
        return s;
    CServerFixtures::RecordPtr record = m_record;
    const bool bSelfDefault = CConfigEntity::IsYesText(Text(*m_record, "options.defaultSubclient"));
    // Asked for the subclient "default" of another subclient's backup set: the list of that
    // backup set's default subclient (with none: every subclient's content of the set).
    const bool bAskDefault = !bSelfDefault && subclientName && std::string(subclientName) == "default";
    if (bAskDefault)
        for (const auto& ids : CServerFixtures::ListSubclients())
        {
            CServerFixtures::RecordPtr other = CServerFixtures::FindSubclient(ids.first, ids.second);
            if (other && CServerFixtures::SameBackupSet(*other, *m_record) &&
                CConfigEntity::IsYesText(Text(*other, "options.defaultSubclient")))
                record = other;
        }
    // Own exceptions go in first and are counted before anything is appended, so the count marks
    // where they end: 2 exceptions and 3 foreign paths give a count of 2 and five lines.
    std::vector<std::string> lines = List(*record, "contentExceptions");
    if (pOwnCount && !bAskDefault)
        *pOwnCount = lines.size();
    // The default subclient protects what the other subclients of its backup set leave: their
    // content is excluded from it. Any other subclient protects its own content whole, also where
    // another subclient's content lies inside it.
    if (!bAskDefault && !bSelfDefault)
        return Deliver(callback, lines);
    const std::string self = Text(*record, "realmset") + ":" + Text(*record, "appNumber");
    // The default subclient must not exclude its own content, so the loop skips its id. If 2:7
    // asks and 2:5 is the default, 2:5 is skipped and 2:7 listed; with no default, record is still
    // m_record and nobody is skipped, not even 2:7.
    const bool bNoDefault = bAskDefault && record == m_record;
    for (const auto& ids : CServerFixtures::ListSubclients())
    {
        if (!bNoDefault && std::to_string(ids.first) + ":" + std::to_string(ids.second) == self)
            continue;
        CServerFixtures::RecordPtr other = CServerFixtures::FindSubclient(ids.first, ids.second);
        if (!other || !CServerFixtures::SameBackupSet(*other, *record))
            continue;
        for (const std::string& path : List(*other, "content"))
            lines.push_back(path);
    }
    return Deliver(callback, lines);
}
