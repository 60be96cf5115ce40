#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "Platform/ScanEngine/CItemConsumerChain.h"

class CScannerCallback;
class CSolrTransmitter;
class CStubbingFilterInterface;
class KJHSMLowLevelCtx;

// The link of a file-analytics chain that feeds the search index. For each item it first decides
// whether the backup phase is to push the file's content (item-bag "ContentPush"), passes the
// item on (the rest of the chain selects it), and then, for a selected item whose content is not
// left to the backup phase, builds the item's index document (interface 3) and queues the item on
// the transmitter. A transmitter that has stopped (Win32 995) aborts the scan.
//
// One consumer per chain; the setters run before the first item. The consumer keeps no state per
// item and takes no lock; the transmitter takes items from many threads.
class CAnalyticsItemConsumer : public CItemConsumerChain
{
public:
    // uEffectiveUser decides stub detection (only root looks for stubs); tests give it.
    CAnalyticsItemConsumer(CScannerCallback* pScannerCallback, const CItemConsumerPtr& ptrNext, int64_t llId,
                           std::shared_ptr<CSolrTransmitter> ptrTransmitter, bool bCollectSecurityInfo,
                           bool bCollectOwnerInfo, std::shared_ptr<CStubbingFilterInterface> ptrStubbingFilter,
                           uid_t uEffectiveUser = ::geteuid());
    ~CAnalyticsItemConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    CZuError SendItemToSolrTransmitter(const CItemPtr& ptrItem);
    bool IsFilteredForArchiving(const CItemPtr& ptrItem, std::string& strReason);
    bool IsItemEligibleForContent(const CItemPtr& ptrItem) const;

    void SetIncludeFilter(const std::set<std::string>& setInclude) { m_setInclude = setInclude; }
    void SetPushOnlyMetaData(bool bValue) { m_bPushOnlyMetaData = bValue; }
    void SetPushContentInScan(bool bValue) { m_bPushContentInScan = bValue; }
    void SetAppGUID(const std::string& strGuid) { m_strAppGuid = strGuid; }

    bool IsStubDetectionOn() const { return m_ptrHsmContext != nullptr; }
    // The extension the include set is matched with: the text after the last "." of the name,
    // "%noext%" when there is none or it is empty.
    static std::string ContentExtension(const std::string& strName);

private:
    std::string m_strAppGuid;
    std::shared_ptr<CSolrTransmitter> m_ptrTransmitter;
    bool m_bCollectSecurityInfo;
    bool m_bCollectOwnerInfo;
    bool m_bPushOnlyMetaData;
    bool m_bPushContentInScan;
    CScannerCallback* m_pScannerCallback;
    std::shared_ptr<CStubbingFilterInterface> m_ptrStubbingFilter;
    std::set<std::string> m_setInclude;
    std::shared_ptr<KJHSMLowLevelCtx> m_ptrHsmContext;
};

typedef std::shared_ptr<CAnalyticsItemConsumer> CAnalyticsItemConsumerPtr;
