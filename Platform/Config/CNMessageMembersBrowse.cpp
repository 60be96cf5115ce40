// The members of the index browse messages, addressed by their tags.
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/CNMessageMembers.h"

namespace
{
// One row of the browse table, matched on family, type and tag together, because tags repeat
// between types: tag 1 is "opType" in 100/92 but "path" in 100/3. The member's record pair is the
// key for the next step down. From a 100/92 request, tag 11 leads to 100/63, tag 6 to 100/61, tag
// 5 to 100/38 and tag 2 to 100/29, where tag 2 is "jobId".
struct BrowseEntry
{
    int family;
    int type;
    // Compared with the number that callers pass in, so changing a tag here means changing those
    // callers as well.
    int tag;
    // The name is the one read and written in the XML, so renaming a member means that documents
    // holding the old name no longer yield it. The pair 0/0 stands for scalars and string lists
    // alike; the row does not tell them apart, and the caller must pick the fitting accessor, as
    // with "values" of 100/113.
    CNMessageMembers::Member member;
};

// Shortens the rows below; the type constants all come from the enum in CNMessageBase.
typedef CNMessageBase M;
const int B = CNMessageBase::eFamilyBrowse;
// Needed because a request's "entity" (100/92 tag 3) is a record of another family, 18/46. Its
// rows stand in this table too, so that tag 47 on the entity resolves to "clientId".
const int QDE = CNMessageBase::eFamilyQdEntities;

// Members whose meaning belongs to the index side carry neutral names ("option<tag>").
const BrowseEntry kBrowseMembers[] = {
    // The entity of a request (the names of the entity's named members where they exist).
    {QDE, M::eTypeGenericEntity, 1, {"realmsetId", 0, 0}},
    {QDE, M::eTypeGenericEntity, 11, {"subclientId", 0, 0}},
    {QDE, M::eTypeGenericEntity, 20, {"backupsetId", 0, 0}},
    {QDE, M::eTypeGenericEntity, 29, {"instanceId", 0, 0}},
    {QDE, M::eTypeGenericEntity, 38, {"appTypeId", 0, 0}},
    {QDE, M::eTypeGenericEntity, 47, {"clientId", 0, 0}},
    // The request.
    {B, M::eTypeBrowseRequest, 1, {"opType", 0, 0}},
    {B, M::eTypeBrowseRequest, 3, {"entity", QDE, M::eTypeGenericEntity}},
    {B, M::eTypeBrowseRequest, 4, {"paths", B, M::eTypeBrowsePath}},
    {B, M::eTypeBrowseRequest, 6, {"timeRange", B, M::eTypeBrowseTimeRange}},
    {B, M::eTypeBrowseRequest, 7, {"options", B, M::eTypeBrowseOptions}},
    {B, M::eTypeBrowseRequest, 8, {"mode", B, M::eTypeBrowseMode}},
    {B, M::eTypeBrowseRequest, 11, {"advOptions", B, M::eTypeBrowseAdvancedOptions}},
    {B, M::eTypeBrowseRequest, 12, {"queries", B, M::eTypeQuery}},
    {B, M::eTypeBrowsePath, 1, {"path", 0, 0}},
    {B, M::eTypeBrowseTimeRange, 1, {"fromTime", 0, 0}},
    {B, M::eTypeBrowseTimeRange, 2, {"toTime", 0, 0}},
    {B, M::eTypeBrowseOptions, 1, {"option1", 0, 0}},
    {B, M::eTypeBrowseOptions, 2, {"option2", 0, 0}},
    {B, M::eTypeBrowseOptions, 10, {"option10", 0, 0}},
    {B, M::eTypeBrowseOptions, 11, {"option11", 0, 0}},
    {B, M::eTypeBrowseOptions, 44, {"option44", 0, 0}},
    {B, M::eTypeBrowseMode, 1, {"mode", 0, 0}},
    {B, M::eTypeBrowseAdvancedOptions, 1, {"option1", 0, 0}},
    {B, M::eTypeBrowseAdvancedOptions, 6, {"advConfig", B, M::eTypeBrowseAdvancedConfig}},
    {B, M::eTypeBrowseAdvancedOptions, 7, {"option7", 0, 0}},
    {B, M::eTypeBrowseAdvancedOptions, 8, {"option8", 0, 0}},
    {B, M::eTypeBrowseAdvancedOptions, 12, {"option12", 0, 0}},
    {B, M::eTypeBrowseAdvancedConfig, 3, {"browseByJob", B, M::eTypeBrowseAdvancedConfigBrowseByJob}},
    {B, M::eTypeBrowseAdvancedConfig, 5, {"extendedConfig", B, M::eTypeBrowseAdvancedConfigExtendedConfig}},
    {B, M::eTypeBrowseAdvancedConfigBrowseByJob, 1, {"jobId", 0, 0}},
    {B, M::eTypeBrowseAdvancedConfigBrowseByJob, 2, {"option2", 0, 0}},
    {B, M::eTypeBrowseAdvancedConfigBrowseByJob, 3, {"realmsetId", 0, 0}},
    {B, M::eTypeBrowseAdvancedConfigExtendedConfig, 2, {"generateIdxLogs", B, M::eTypeBrowseAdvConfigGenerateIdxLogs}},
    {B, M::eTypeBrowseAdvConfigGenerateIdxLogs, 2, {"jobId", 0, 0}},
    {B, M::eTypeBrowseAdvConfigGenerateIdxLogs, 3, {"realmsetId", 0, 0}},
    {B, M::eTypeBrowseAdvConfigGenerateIdxLogs, 4, {"backupType", 0, 0}},
    {B, M::eTypeBrowseAdvConfigGenerateIdxLogs, 5, {"option5", 0, 0}},
    {B, M::eTypeBrowseAdvConfigGenerateIdxLogs, 11, {"option11", 0, 0}},
    {B, M::eTypeQuery, 1, {"type", 0, 0}},
    {B, M::eTypeQuery, 8, {"params", B, M::eTypeBrowseQueryParams}},
    {B, M::eTypeQuery, 11, {"criteria", B, M::eTypeCriteria}},
    {B, M::eTypeBrowseQueryParams, 2, {"range", B, M::eTypeBrowseQueryRange}},
    {B, M::eTypeBrowseQueryRange, 1, {"option1", 0, 0}},
    {B, M::eTypeBrowseQueryRange, 2, {"option2", 0, 0}},
    {B, M::eTypeBrowseQueryRange, 3, {"option3", 0, 0}},
    {B, M::eTypeCriteria, 1, {"field", B, M::eTypeBrowseCriteriaField}},
    {B, M::eTypeCriteria, 2, {"op", 0, 0}},
    {B, M::eTypeBrowseCriteriaField, 1, {"field", 0, 0}},
    {B, M::eTypeBrowseCriteriaField, 4, {"values", 0, 0}},
    // The responses.
    {B, M::eTypeBrowseResponseList, 1, {"responses", B, M::eTypeBrowseResponse}},
    {B, M::eTypeBrowseResponse, 1, {"respType", 0, 0}},
    {B, M::eTypeBrowseResponse, 7, {"errors", B, M::eTypeBrowseError}},
    {B, M::eTypeBrowseResponse, 8, {"missingIndices", 0, 0}},
    {B, M::eTypeBrowseResponse, 9, {"result", B, M::eTypeBrowseResult}},
    {B, M::eTypeBrowseError, 1, {"errorCode", 0, 0}},
    {B, M::eTypeBrowseError, 2, {"errorMessage", 0, 0}},
    {B, M::eTypeBrowseResult, 6, {"items", B, M::eTypeBrowseData}},
    {B, M::eTypeBrowseData, 9, {"name", 0, 0}},
    {B, M::eTypeBrowseData, 21, {"advancedData", B, M::eTypeBrowseAdvancedData}},
    {B, M::eTypeBrowseAdvancedData, 12, {"archiveFileId", 0, 0}},
};
}  // namespace

// Reached from Find after its own table had no match, and only for families 100 and 18. A key
// present in both tables would therefore be answered from the other one, and a row added here for
// a different family would not be found until Find passes that family on.
const CNMessageMembers::Member* CNMessageMembers::FindBrowse(int family, int type, int number)
{
    // A linear scan in which the first match wins, so a second row with the same family, type and
    // tag would never be returned. The reference in the loop matters: the address returned must be
    // that of the table row, not of a local copy.
    for (const BrowseEntry& entry : kBrowseMembers)
        if (entry.family == family && entry.type == type && entry.tag == number)
            return &entry.member;
    // Find returns this null unchanged, and the numbered accessors turn it into eNotFound, false
    // or an empty result. It is also the answer for a family 18 type without rows in either table,
    // such as 18/47.
    return nullptr;
}
