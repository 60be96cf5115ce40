#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CItemConsumerChain.h"

class CFileNameFactory;
class ContentMapperAPI;
class QDJobCtrlClient;

// The job's single consumer of failed items: writes one line per failure into the scan-failures
// file and counts the failures to report (its processed-items count).
// Placeholder: constructible; Process answers the not-built error (subsystem 6), and
// SetQdErrorControl and CloseBackingFile only log that they are not built. The processed-items
// count is the inherited counter.
class CFileSystemScanFailureConsumer : public CItemConsumerChain
{
public:
    CFileSystemScanFailureConsumer(std::shared_ptr<CFileNameFactory> ptrFileNameFactory,
                                   std::shared_ptr<ContentMapperAPI> ptrContentMapper);
    ~CFileSystemScanFailureConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    // The hook that drops a failed item before it is written; the base keeps every item.
    virtual bool IsSkipFailedItem(const CItemPtr& ptrItem);

    void SetQdErrorControl(std::shared_ptr<QDJobCtrlClient> ptrJobControl, const std::string& strApplicationId);
    void CloseBackingFile();

protected:
    std::shared_ptr<CFileNameFactory> m_ptrFileNameFactory;
    std::shared_ptr<ContentMapperAPI> m_ptrContentMapper;
};

typedef std::shared_ptr<CFileSystemScanFailureConsumer> CFileSystemScanFailureConsumerPtr;
