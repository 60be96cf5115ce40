// ArMgrClientAPI: archive-file copies and the realmset table of the catalog (stub pruning).
#include <cerrno>

#include "Base/CLogWriter.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Index/ArMgrClientAPI.h"

namespace
{
// An absent key is read as empty text, so there is no default number here; a column that may be
// left out has to be parsed by its caller.
bool ReadCatalogNumber(const CServerFixtures::Record& record, const char* key, uint64_t& value)
{
    return CArguments::ParseWholeNumber(record.get<std::string>(key, ""), uint64_t(INT64_MAX), value);
}

int MalformedTable(const char* table)
{
    LOG(-1, "The archive manager's catalog [%s] is malformed: a row of \"%s\" with a malformed number",
        ArMgrClientAPI::CatalogFile().c_str(), table);
    return EINVAL;
}

// The id of a realmset number in the catalog's table; 0 when not listed. 0 or EINVAL.
int FindRealmset(const CServerFixtures::Record& catalog, const char* key, uint64_t value, bool& bFound, uint64_t& id)
{
    // The outputs are cleared first, so they are defined on each return. bFound tells an unlisted
    // realmset from a row whose id is 0.
    bFound = false;
    id = 0;
    auto rows = catalog.get_child_optional("realmsets");
    if (!rows)
        return 0;
    for (const auto& row : *rows)
    {
        uint64_t number = 0;
        uint64_t rowId = 0;
        if (!ReadCatalogNumber(row.second, "number", number) || !ReadCatalogNumber(row.second, "id", rowId))
            return MalformedTable("realmsets");
        // The key picks the column to compare, but the result is the row's id either way. For a
        // row with number 3 and id 12, "number" with 3 and "id" with 12 both give 12. The first
        // match ends the search, so rows after it are not checked.
        if ((std::string(key) == "number" ? number : rowId) == value)
        {
            bFound = true;
            id = rowId;
            return 0;
        }
    }
    return 0;
}
}  // namespace

int ArMgrClientAPI::getRealmsetId(uint64_t realmsetNumber, uint64_t& realmsetId)
{
    CServerFixtures::Record catalog;
    int status = LoadCatalog("numberToId", std::to_string(realmsetNumber), catalog);
    if (status != 0)
        return status;
    bool bFound = false;
    uint64_t id = 0;
    status = FindRealmset(catalog, "number", realmsetNumber, bFound, id);
    // An unlisted number is stored as 0 with status 0, so callers have to test the id as well as
    // the status.
    if (status == 0)
        realmsetId = id;
    return status;
}

int ArMgrClientAPI::getAfileCopy(const QDA_GetCopyIdByAfileCopyPrec50Req_t& req, QDA_GetCopyIdByAfileCopyPrec50Resp_t& resp)
{
    CServerFixtures::Record catalog;
    int status = LoadCatalog("getAfileCopy",
                             std::to_string(req.field1) + " " + std::to_string(req.field2) + " " + std::to_string(req.field3),
                             catalog);
    if (status != 0)
        return status;
    bool bKnown = false;
    uint64_t id = 0;
    // field3 already is a realmset id, so this lookup only checks that it is listed. A catalog
    // without the "realmsets" table lists none, and each request then ends in ENOENT.
    status = FindRealmset(catalog, "id", req.field3, bKnown, id);
    if (status != 0)
        return status;
    if (!bKnown)
    {
        LOG(-1, "The archive manager knows no realmset id %llu", static_cast<unsigned long long>(req.field3));
        return ENOENT;
    }
    QDA_GetCopyIdByAfileCopyPrec50Resp_t answer;
    if (auto rows = catalog.get_child_optional("afileCopies"))
        for (const auto& row : *rows)
        {
            uint64_t realmset = 0, ref2 = 0, ref3 = 0, copyId = 0, pruned = 0;
            // "pruned" may be absent, which reads as 0; its bound of 1 makes "2" a malformed row.
            if (!ReadCatalogNumber(row.second, "realmsetId", realmset) || !ReadCatalogNumber(row.second, "ref2", ref2) ||
                !ReadCatalogNumber(row.second, "ref3", ref3) || !ReadCatalogNumber(row.second, "copyId", copyId) ||
                !CArguments::ParseWholeNumber(row.second.get<std::string>("pruned", "0"), 1, pruned))
                return MalformedTable("afileCopies");
            // The request holds the references in reverse order: field1 is compared with ref3 and
            // field2 with ref2. A request of 1234, 1700000000, 2 thus matches the row with
            // realmsetId 2, ref2 1700000000 and ref3 1234.
            if (realmset == req.field3 && ref2 == req.field2 && ref3 == req.field1)
            {
                answer.field1 = copyId;
                answer.field2 = ref2;
                answer.field3 = realmset;
                answer.field8 = pruned;
                break;
            }
        }
    // The whole answer is replaced even when no row matched, so values from an earlier call do not
    // survive.
    resp = answer;
    return 0;
}
