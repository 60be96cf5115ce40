/*
 * Binds readable names to instances of one message template, each picked by the browse family
 * constant and a type constant. The aliases add no members and no code, so what can be read or set
 * on them comes from the template and its base. The numbers stay in CNMessageBase, and changing
 * one there changes the message that the alias stands for.
 */
#pragma once
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/CNTypedMessage.h"

// The index browse messages (family 100), by their names. Their members are addressed by tag
// (CNMessageMembersBrowse.cpp); their XML form is CNMessageBase's, so the browse script of the
// index stand-in and the journal lines read as before.
namespace databrowse
{
// An alias is the template instance itself and not a new class: two aliases given the same family
// and type would be one C++ type, and overloads on them would clash.
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowsePath> BrowsePath;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseOptions> BrowseOptions;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseMode> BrowseMode;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseAdvancedConfigBrowseByJob>
    BrowseAdvancedConfigBrowseByJob;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseAdvConfigGenerateIdxLogs>
    BrowseAdvConfigGenerateIdxLogs;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseAdvancedConfigExtendedConfig>
    BrowseAdvancedConfigExtendedConfig;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseAdvancedConfig> BrowseAdvancedConfig;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseAdvancedOptions> BrowseAdvancedOptions;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseTimeRange> BrowseTimeRange;
// This name and Query are general words, so the namespace is what keeps them from colliding with
// others.
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeCriteria> Criteria;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeQuery> Query;
// Being a typedef, this cannot be forward-declared as a class of the same name; code that needs it
// includes this header.
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseRequest> BrowseRequest;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseAdvancedData> BrowseAdvancedData;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseResult> BrowseResult;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseResponseList> BrowseResponseList;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseResponse> BrowseResponse;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseError> BrowseError;
typedef CNTypedMessage<CNMessageBase::eFamilyBrowse, CNMessageBase::eTypeBrowseData> BrowseData;
}  // namespace databrowse
