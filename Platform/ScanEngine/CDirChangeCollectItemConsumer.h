#pragma once
#include <cstdint>
#include <memory>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CItemEvaluator.h"

// The last link of every volume's consumer chain. Each item reaches it last: it asks the
// backup-type evaluator whether the item goes into this backup and, when it does, sets the item's
// selected flag, writes the item to the collect file and hands it to the ancestor writer; then it
// records the item through the dir-change pair (every item the dir-change evaluator accepts; no
// evaluator accepts all). The dir-change record is built after the selection, so it sees the
// selected flag and whatever the evaluator wrote into the item's bag. The first error of a
// consumer is returned and the item goes no further: an item that failed its collect line is not
// recorded in the image. Empty consumers are skipped. Keeps no state of its own per item: safe
// for concurrent Process calls as far as its consumers are.
class CDirChangeCollectItemConsumer : public CItemConsumer
{
public:
    CDirChangeCollectItemConsumer(int64_t llId, std::shared_ptr<CItemEvaluator> ptrDirChangeEvaluator,
                                  std::shared_ptr<CItemConsumer> ptrDirChangeConsumer,
                                  std::shared_ptr<CItemEvaluator> ptrBackupTypeEvaluator,
                                  std::shared_ptr<CItemConsumer> ptrCollectConsumer);
    ~CDirChangeCollectItemConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    // The writer that records the ancestor folders of collected items; may stay empty.
    void SetAncestorConsumer(std::shared_ptr<CItemConsumer> ptrAncestorConsumer);

    const std::shared_ptr<CItemEvaluator>& GetDirChangeEvaluator() const { return m_ptrDirChangeEvaluator; }
    const std::shared_ptr<CItemConsumer>& GetDirChangeConsumer() const { return m_ptrDirChangeConsumer; }
    const std::shared_ptr<CItemEvaluator>& GetBackupTypeEvaluator() const { return m_ptrBackupTypeEvaluator; }
    const std::shared_ptr<CItemConsumer>& GetCollectConsumer() const { return m_ptrCollectConsumer; }
    const std::shared_ptr<CItemConsumer>& GetAncestorConsumer() const { return m_ptrAncestorConsumer; }

private:
    int64_t m_llId;
    std::shared_ptr<CItemEvaluator> m_ptrDirChangeEvaluator;
    std::shared_ptr<CItemConsumer> m_ptrDirChangeConsumer;
    std::shared_ptr<CItemEvaluator> m_ptrBackupTypeEvaluator;
    std::shared_ptr<CItemConsumer> m_ptrCollectConsumer;
    std::shared_ptr<CItemConsumer> m_ptrAncestorConsumer;
};

typedef std::shared_ptr<CDirChangeCollectItemConsumer> CDirChangeCollectItemConsumerPtr;
