#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CBasicCollectConsumer.h"

// The collect consumer of index backups: every file entry also carries the index file's
// checksum, pseudo path and strip level as listed, and is hidden in browse. Only index-file items
// (CSolrCloudItem) are accepted as files.
class CSolrCloudCollectConsumer : public CBasicCollectConsumer
{
public:
    CSolrCloudCollectConsumer(int64_t llConsumerId, const CBasicCollectFilePtr& ptrCollectFile,
                              const CStartCharacterCommonInfoPtr& ptrCommonInfo);
    ~CSolrCloudCollectConsumer() override;

    CZuError GetCollectFileFileEntry(const CItemPtr& ptrItem, FXCodeLocation& location, const std::string& strText,
                                     CCollectFileFileEntryPtr& ptrEntry) override;
};

typedef std::shared_ptr<CSolrCloudCollectConsumer> CSolrCloudCollectConsumerPtr;
