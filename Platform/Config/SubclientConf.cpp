/*
 * Binds an object to one subclient's fixture record and reads or edits its configuration. A record
 * arrives directly, or is found by id through a scan of the listed subclients; a null one leaves
 * the object unbound, which IsLoaded reveals. Readers fetch their lists completely before touching
 * the outputs. Edits work on a copy and end in StoreRecord, which writes the file first and
 * rebinds the object only if that succeeded.
 */
#include "Platform/Config/SubclientConf.h"

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/FXWin32Error.h"

namespace
{
// The subclient fixture whose id (the application number when it has none) is this id.
CServerFixtures::RecordPtr FindById(uint64_t subclientId)
{
    // A linear scan that loads records until one matches, so the first match wins if two share an
    // id.
    for (const auto& ids : CServerFixtures::ListSubclients())
    {
        CServerFixtures::RecordPtr record = CServerFixtures::FindSubclient(ids.first, ids.second);
        // Ids are compared as text: a stored "007" does not match 7. A record without an id is
        // matched by its application number, so number 12 is found as id 12.
        if (record && record->get<std::string>("id", std::to_string(ids.second)) == std::to_string(subclientId))
            return record;
    }
    return CServerFixtures::RecordPtr();
}

const char* FilterListKey(unsigned kind)
{
    switch (kind)
    {
    case SubclientConf::eFilterExceptionKind: return "filterExceptions";
    case SubclientConf::eFilterKind: return "filters";
    case SubclientConf::eFileIncludeKind: return "fileIncludes";
    case SubclientConf::eFileFilterKind: return "fileFilters";
    }
    // Content kind 1 ends here too, as it is no filter; getFilters2 turns the null key into
    // kInvalidParameter.
    return nullptr;
}
} // namespace

SubclientConf::SubclientConf() : ApplBackupContent(CServerFixtures::RecordPtr(), "") {}

SubclientConf::SubclientConf(uint64_t subclientId) : ApplBackupContent(FindById(subclientId), "") {}

SubclientConf::SubclientConf(CServerFixtures::RecordPtr record) : ApplBackupContent(record, "") {}

SubclientConf::~SubclientConf() {}

// The application number marks a bound record, because the file name used for saving depends on
// it.
bool SubclientConf::IsLoaded() const { return GetRecord().get_child_optional("appNumber").has_value(); }

void SubclientConf::Assign(CServerFixtures::RecordPtr record)
{
    // The cast limits the assignment to the CConfigEntity part. Members of derived classes, such
    // as the date of a Subclient, keep their values when another record is bound.
    static_cast<CConfigEntity&>(*this) = CConfigEntity(record, "");
}

uint64_t SubclientConf::getSubclientId() const
{
    uint64_t id = 0;
    if (!IsLoaded())
        return 0;
    // The default repeats the rule of FindById, so an object found by its application number
    // reports that same number as its id.
    if (QueryInteger("getSubclientId", "id", id, uint64_t(getAppNumber())) != 0)
        return 0;
    return id;
}

uint32_t SubclientConf::getRealmsetId() const
{
    // Missing text or text without leading digits gives 0, so 0 cannot be told apart from a stored
    // "0".
    return uint32_t(strtoul(GetRecord().get<std::string>("realmset", "0").c_str(), nullptr, 10));
}

uint32_t SubclientConf::getAppNumber() const
{
    return uint32_t(strtoul(GetRecord().get<std::string>("appNumber", "0").c_str(), nullptr, 10));
}

int SubclientConf::getUnixMtimeFlag(bool& flag) const
{
    return QueryBool("getUnixMtimeFlag", "options.unixMtime", flag, true);
}

int SubclientConf::getUnixCtimeFlag(bool& flag) const
{
    return QueryBool("getUnixCtimeFlag", "options.unixCtime", flag, false);
}

int SubclientConf::isUseDCforBackup(bool& flag) const
{
    return QueryBool("isUseDCforBackup", "options.useDCforBackup", flag);
}

int SubclientConf::getFilters2(unsigned kind, BackupContent& content, void*, bool, bool, bool, bool) const
{
    const char* key = FilterListKey(kind);
    if (!key)
        return FXWin32::kInvalidParameter;
    std::vector<std::string> entries;
    if (int s = QueryList("getFilters2", key, entries))
        return s;
    // Emptied only once the query has succeeded; on failure the caller keeps its former content.
    content.cleanUpContent();
    for (const std::string& entry : entries)
        content.addToContent(entry);
    return 0;
}

int SubclientConf::getSystemFilters(BackupContent& filters, BackupContent& exceptions) const
{
    // Both lists are read before either output is emptied, so filters and exceptions never come
    // from different states after a failure.
    std::vector<std::string> f, x;
    if (int s = QueryList("getSystemFilters", "systemFilters", f))
        return s;
    if (int s = QueryList("getSystemFilters", "systemFilterExceptions", x))
        return s;
    filters.cleanUpContent();
    exceptions.cleanUpContent();
    for (const std::string& entry : f)
        filters.addToContent(entry);
    for (const std::string& entry : x)
        exceptions.addToContent(entry);
    return 0;
}

int SubclientConf::getStubPruningOptions(int& option) const
{
    return QueryInteger("getStubPruningOptions", "options.stubPruning", option);
}

int SubclientConf::getBrindlePrserveAccessTime(bool& flag) const
{
    return QueryBool("getBrindlePrserveAccessTime", "options.archiveUseNativeSnap", flag);
}

int SubclientConf::updateContent(int kind, const BackupContent& add, const BackupContent& remove, bool, void*, void*)
{
    // Only content and filters can be edited; the other kinds are refused before the record is
    // looked at.
    const char* key = kind == eContentKind ? "content" : kind == eFilterKind ? "filters" : nullptr;
    if (!key)
        return FXWin32::kInvalidParameter;
    if (!IsLoaded())
        return FXWin32::kNotFound;
    if (int s = FailStatus("updateContent"))
        return s;
    std::vector<std::string> entries;
    QueryList("", key, entries);
    std::vector<std::string> removed = remove.AsVector();
    // Removal comes before adding, so an entry in both lists ends up present. With a and b stored,
    // removing a and adding b and c gives b, c: b is already there and is not doubled. Matching is
    // by exact text.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::string& e) {
                                     return std::find(removed.begin(), removed.end(), e) != removed.end();
                                 }),
                  entries.end());
    for (const std::string& entry : add.AsVector())
        if (std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(entry);
    CServerFixtures::Record record = GetRecord();
    CServerFixtures::Record list;
    for (const std::string& entry : entries)
        list.push_back(std::make_pair("", CServerFixtures::Record(entry)));
    // Replaces the complete list under the key, which is why the entries that stay were copied
    // into it as well.
    record.put_child(key, list);
    return StoreRecord(record);
}

int SubclientConf::StoreRecord(const CServerFixtures::Record& record)
{
    // The file name comes from the record still bound, not from the edited one, so an edit cannot
    // move a subclient to another file.
    CZuError e = CServerFixtures::Save(CServerFixtures::SubclientFile(getRealmsetId(), getAppNumber()), record);
    if (e.IsError())
    {
        LOG(-1, "Cannot store subclient: %s", e.AsString().c_str());
        // Callers get this one code whatever the cause; the details are only in the log.
        return FXWin32::kAccessDenied;
    }
    // Rebinding after the save makes later queries see the new values. It binds a fresh copy, so
    // holders of the earlier record pointer do not see the edit.
    Assign(std::make_shared<CServerFixtures::Record>(record));
    return 0;
}
