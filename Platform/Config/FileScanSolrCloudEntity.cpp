/*
 * Describes the four-field message about a collect file through a static table handed to the base
 * constructor.
 */
#include "Platform/Config/FileScanSolrCloudEntity.h"

namespace
{
const CFileScanMessage::SField kFields[] = {{1, 1, FileScan::SolrCloudEntity::kCollectFileId, "collectFile"},
                                            {2, 5, FileScan::SolrCloudEntity::kNodeClientNameId, "nodeClientName"},
                                            {3, 9, FileScan::SolrCloudEntity::kRoleNameId, "roleName"},
                                            {4, 13, FileScan::SolrCloudEntity::kCollectionNameId, "collectionName"}};
}

// The field count is computed from the table, so adding a row keeps it right.
FileScan::SolrCloudEntity::SolrCloudEntity()
    : CFileScanMessage(15, "FileScan_SolrCloudEntity", kMessageId, kFields, sizeof(kFields) / sizeof(kFields[0]))
{
}
