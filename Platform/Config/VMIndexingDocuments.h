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

// The job names the VM's results folder after its GUID: 32 hex digits in groups of 8-4-4-4-12
// joined by "-" ("0a1b2c3d-4e5f-6789-abcd-ef0123456789"), in braces or not. skerro-admin writes
// only such a GUID into a VM mount document, and the job reads only such a one.
inline bool IsValidGuid(const std::string& text)
{
    const bool braced = !text.empty() && text.front() == '{';
    if (braced && text.back() != '}')
        return false;
    const std::string inner = braced ? text.substr(1, text.size() - 2) : text;
    static const char kForm[] = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
    if (inner.size() != sizeof(kForm) - 1)
        return false;
    for (size_t i = 0; i < inner.size(); ++i)
        if (kForm[i] == '-' ? inner[i] != '-' : !std::isxdigit(static_cast<unsigned char>(inner[i])))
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
