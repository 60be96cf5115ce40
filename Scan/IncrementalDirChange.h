#pragma once
#include <memory>

#include "Platform/ScanEngine/CItemConsumer.h"

// The dir-change consumer of one output group: buffers the dir-change records of the volume's
// items and flushes them into the job's dir-change index.
// Placeholder: constructible; Process and FlushBuffer answer the not-built error (subsystem 9).
class IncrementalDirChange : public CItemConsumer
{
public:
    IncrementalDirChange();
    ~IncrementalDirChange() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    virtual CZuError FlushBuffer();
};

typedef std::shared_ptr<IncrementalDirChange> IncrementalDirChangePtr;
