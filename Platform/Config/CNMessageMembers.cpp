/*
 * Turns a family, type and number into a member's XML name, plus the family and type under which a
 * nested record's own members are looked up. Find scans the table here first and passes misses in
 * families 100 and 18 on to FindBrowse. Callers walk down by repeating the lookup with the
 * record's pair: 22/310 number 4 leads to 22/309, number 8 there to 22/578, number 3 to 22/579,
 * number 1 to 22/580, where number 1 is "minFileSize".
 */
#include "Platform/Config/CNMessageMembers.h"

#include "Platform/Config/CNMessageBase.h"

namespace
{
// The first three fields together form the key; the member is what a match returns.
struct Entry
{
    int family;
    int type;
    int number;
    // Find hands out the address of this field, so the rows must stay in static storage and
    // unchanged.
    CNMessageMembers::Member member;
};

const int VS = CNMessageBase::eFamilyVirtualServer;
const int WEX = CNMessageBase::eFamilyWex;
const int QDE = CNMessageBase::eFamilyQdEntities;

// A row naming a record is of use only if rows exist under that record's family and type,
// otherwise nothing inside it can be reached by number. Zero is an ordinary number here, as
// "policyId" of 18/122 shows, so it cannot serve as a "no member" mark.
const Entry kMembers[] = {
    {VS, CNMessageBase::eTypeVMCatalogOptions, 1, {"policyId", 0, 0}},
    {VS, CNMessageBase::eTypeVMCatalogOptions, 8, {"vm", VS, CNMessageBase::eTypeVMRecord}},
    {VS, CNMessageBase::eTypeVMCatalogOptions, 21, {"processedItems", 0, 0}},
    {VS, CNMessageBase::eTypeVMCatalogOptions, 22, {"indexedItems", 0, 0}},
    {VS, CNMessageBase::eTypeVMCatalogOptions, 23, {"failedItems", 0, 0}},
    {VS, CNMessageBase::eTypeVMCatalogOptions, 24, {"status", 0, 0}},
    {VS, CNMessageBase::eTypeVMCatalogOptions, 25, {"failureReason", 0, 0}},
    {VS, CNMessageBase::eTypeVMRecord, 1, {"vmName", 0, 0}},
    {VS, CNMessageBase::eTypeVMRecord, 2, {"vmGuid", 0, 0}},
    {VS, CNMessageBase::eTypeVMRecord, 3, {"symbolicLinks", VS, CNMessageBase::eTypeVMLiveBrowseSymbolicLink}},
    {VS, CNMessageBase::eTypeVMLiveBrowseSymbolicLink, 2, {"displayPath", 0, 0}},
    {VS, CNMessageBase::eTypeVMLiveBrowseSymbolicLink, 7, {"pathUnderRoot", 0, 0}},
    {VS, CNMessageBase::eTypeVMLiveBrowseSymbolicLink, 17, {"isRoot", 0, 0}},
    {VS, CNMessageBase::eTypeVMLiveBrowseSymbolicLink, 18, {"isMountedUnderRoot", 0, 0}},
    {WEX, CNMessageBase::eTypeConfigurationPolicy, 3, {"policyEntity", QDE, CNMessageBase::eTypeConfigurationPolicyEntity}},
    {WEX, CNMessageBase::eTypeConfigurationPolicy, 4, {"detail", WEX, CNMessageBase::eTypeConfigurationPolicyDetail}},
    {QDE, CNMessageBase::eTypeConfigurationPolicyEntity, 0, {"policyId", 0, 0}},
    {WEX, CNMessageBase::eTypeConfigurationPolicyDetail, 8, {"contentIndexing", WEX, CNMessageBase::eTypeContentIndexingSettings}},
    {WEX, CNMessageBase::eTypeContentIndexingSettings, 2, {"indexingMode", 0, 0}},
    {WEX, CNMessageBase::eTypeContentIndexingSettings, 3, {"filterSet", WEX, CNMessageBase::eTypeContentIndexingFilterSet}},
    {WEX, CNMessageBase::eTypeContentIndexingFilterSet, 1, {"fileFilters", WEX, CNMessageBase::eTypeContentIndexFileFilters}},
    {WEX, CNMessageBase::eTypeContentIndexFileFilters, 1, {"minFileSize", 0, 0}},
    {WEX, CNMessageBase::eTypeContentIndexFileFilters, 2, {"maxFileSize", 0, 0}},
    {WEX, CNMessageBase::eTypeContentIndexFileFilters, 4, {"includeFilters", 0, 0}},
    {WEX, CNMessageBase::eTypeContentIndexFileFilters, 5, {"excludeFilters", 0, 0}},
    {WEX, CNMessageBase::eTypeContentIndexFileFilters, 6, {"excludePaths", 0, 0}},
};
}  // namespace

// The result points into a constant table: it stays valid for the whole run and must not be freed.
const CNMessageMembers::Member* CNMessageMembers::Find(int family, int type, int number)
{
    for (const Entry& entry : kMembers)
        if (entry.family == family && entry.type == type && entry.number == number)
            return &entry.member;
    // Family 18 is split over both tables, 18/122 here and 18/46 in the browse table, so a miss
    // above is not yet final for it.
    if (family == CNMessageBase::eFamilyBrowse || family == QDE)
        return FindBrowse(family, type, number);
    return nullptr;
}
