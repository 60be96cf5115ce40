#pragma once
#include <cctype>
#include <string>

// The member numbers (CNMessageMembers) of the two documents a VM content-indexing job reads: the
// VM mount document ("-vmMountXML") and the indexing policy ("Server/policies/<id>.xml"). The job
// and skerro-admin, which writes both, take them from here.
namespace VMMountDocument
{
enum
{
    eRootPolicyId = 1,
    eRootVM = 8,
    eVMName = 1,
    eVMGuid = 2,
    eVMSymbolicLinks = 3,
    eLinkDisplayPath = 2,
    eLinkPathUnderRoot = 7,
    eLinkIsRoot = 17,
    eLinkIsMountedUnderRoot = 18
};

// The job names the VM's results folder after its GUID: hex digits, dashes and braces only.
inline bool IsValidGuid(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-' && c != '{' && c != '}')
            return false;
    return true;
}
}  // namespace VMMountDocument

namespace IndexingPolicyDocument
{
enum
{
    ePolicyEntity = 3,
    ePolicyDetail = 4,
    eEntityPolicyId = 0,
    eDetailContentIndexing = 8,
    eSettingsIndexingMode = 2,
    eSettingsFilterSet = 3,
    eFilterSetFileFilters = 1,
    eFiltersMinFileSize = 1,
    eFiltersMaxFileSize = 2,
    eFiltersInclude = 4,
    eFiltersExclude = 5,
    eFiltersExcludePaths = 6
};
}  // namespace IndexingPolicyDocument
