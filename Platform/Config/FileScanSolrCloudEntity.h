#pragma once
#include "Platform/Config/CFileScanMessage.h"

namespace FileScan
{
// What one collect file of an index backup holds (message 39/15): field 1 (tag 1)
// "collectFile", 2 (tag 5) "nodeClientName", 3 (tag 9) "roleName", 4 (tag 13) "collectionName".
class SolrCloudEntity : public CFileScanMessage
{
public:
    static constexpr uint32_t kMessageId = 0x270e5c16;
    static constexpr uint32_t kCollectFileId = 0xd9cda6;
    static constexpr uint32_t kNodeClientNameId = 0xedcbad;
    static constexpr uint32_t kRoleNameId = 0xb3a878;
    static constexpr uint32_t kCollectionNameId = 0x861e49;
    SolrCloudEntity();
};
}  // namespace FileScan
