#pragma once
#include <cstdint>
#include <memory>

#include "Platform/TrueUp/CTrueUpDifferenceCallback.h"

class CScanJobCallback;
class CIncrFlatCollectFile;
class IPostProcessConsumerInterface;

// Turns the differences of a true-up comparison into this job's work: a new or updated item goes
// through the post-process consumer into the collect file of its collect field (and the dir
// change), a deleted item becomes a "??D" (folder) or "??d" (file) line of the deleted-items
// collect file.
//
// Prepare needs the deleted-items collect file: without one it fails (nothing could record the
// deletions). An item gone from disk between the scan and the comparison (errno 2 or Win32
// 1168) is skipped, not an error; every other look-up, routing or deleted-line write error is
// returned, so the comparison stops and the true-up runs again later. Called from one thread at a
// time.
class CUnixTrueUpDifferenceCallback : public CTrueUpDifferenceCallback
{
public:
    CUnixTrueUpDifferenceCallback(bool bFlag, std::shared_ptr<CScanJobCallback> ptrScanJobCallback);
    ~CUnixTrueUpDifferenceCallback() override;

    CZuError OnNewItem(const CTrueUpDifferenceItemPtr& ptrItem) override;
    CZuError OnUpdatedItem(const CTrueUpDifferenceItemPtr& ptrItem) override;
    CZuError OnDeletedItem(const CTrueUpDifferenceItemPtr& ptrItem) override;
    virtual CZuError Prepare();

    int64_t GetNewFolderCount() const { return m_llNewFolderCount; }
    int64_t GetNewFileCount() const { return m_llNewFileCount; }

private:
    std::shared_ptr<CScanJobCallback> m_ptrScanJobCallback;
    std::shared_ptr<CIncrFlatCollectFile> m_ptrDeletedItems;
    std::shared_ptr<IPostProcessConsumerInterface> m_ptrPostProcessConsumer;
    int64_t m_llNewFolderCount;
    int64_t m_llNewFileCount;
};

typedef std::shared_ptr<CUnixTrueUpDifferenceCallback> CUnixTrueUpDifferenceCallbackPtr;
