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

    // The job's process-wide dir-change index, as far as the scan loop asks it. Replaceable as a
    // whole (tests install their own); without one every question answers the not-built error.
    class IIndex
    {
    public:
        virtual ~IIndex() {}
        // Success when the item's path is in the current image (as a folder entry for a folder),
        // Win32 1168 when it is not.
        virtual CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem) = 0;
    };
    static void SetIndex(std::shared_ptr<IIndex> ptrIndex);
    static std::shared_ptr<IIndex> GetIndex();
    static CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem);
};

typedef std::shared_ptr<IncrementalDirChange> IncrementalDirChangePtr;
