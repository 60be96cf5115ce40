/*
 * Adds a second step to the file-system failure consumer, which runs only after the base step has
 * succeeded.
 */
#include "Scan/CScanFailureConsumerAnalytics.h"

#include "Scan/CScanJobAnalyticsCallback.h"

CScanFailureConsumerAnalytics::CScanFailureConsumerAnalytics(CScanJobAnalyticsCallback* pCallback,
                                                             std::shared_ptr<CFileNameFactory> ptrFileNameFactory,
                                                             std::shared_ptr<ContentMapperAPI> ptrContentMapper)
    : CFileSystemScanFailureConsumer(ptrFileNameFactory, ptrContentMapper), m_pCallback(pCallback)
{
}

CScanFailureConsumerAnalytics::~CScanFailureConsumerAnalytics() {}

CZuError CScanFailureConsumerAnalytics::Process(const CItemPtr& ptrItem)
{
    // The base goes first; if it fails, the item never reaches the failures map and the caller
    // gets that error.
    CZuError error = CFileSystemScanFailureConsumer::Process(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    // With a null callback the consumer behaves like its base class.
    if (m_pCallback)
    {
        error = m_pCallback->AddFailedItemToFailuresMap(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}
