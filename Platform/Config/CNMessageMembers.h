#pragma once
#include <string>

// Names of the members that code addresses by number, per message family and type, with the
// family and type of a record member (0 for scalars and string lists). The names are the XML
// element and attribute names of this system's messages.
//
//   26/127 VirtualServer_VMCatalogOptions (the VM mount document): 1 policyId, 8 vm (26/37),
//          21 processedItems, 22 indexedItems, 23 failedItems, 24 status, 25 failureReason
//   26/37  VM record: 1 vmName, 2 vmGuid, 3 symbolicLinks (list of 26/9001)
//   26/9001 VMLiveBrowseSymbolicLink: 2 displayPath, 7 pathUnderRoot, 17 isRoot,
//          18 isMountedUnderRoot
//   22/310 Wex_ConfigurationPolicy: 3 policyEntity (18/122), 4 detail (22/309)
//   18/122 QdEntities_ConfigurationPolicyEntity: 0 policyId
//   22/309 policy detail: 8 contentIndexing (22/578)
//   22/578 content-indexing settings: 2 indexingMode, 3 filterSet (22/579)
//   22/579 filter set: 1 fileFilters (22/580)
//   22/580 Wex_ContentIndexFileFilters: 1 minFileSize, 2 maxFileSize, 4 includeFilters,
//          5 excludeFilters, 6 excludePaths (list of strings)
class CNMessageMembers
{
public:
    struct Member
    {
        const char* name;
        int recordFamily;
        int recordType;
    };
    // The member, or nullptr when the number is not one of the message's.
    static const Member* Find(int family, int type, int number);

private:
    // The index browse messages (family 100) and the entity they carry (18/46), addressed by
    // their tags (CNMessageMembersBrowse.cpp).
    static const Member* FindBrowse(int family, int type, int number);
};
