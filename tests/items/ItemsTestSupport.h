#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/CScanJobCallback.h"

namespace items
{
// Records the items a chain hands on (any thread).
class CRecordingConsumer : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(ptrItem->GetLocalFullyQualifiedItemName());
        return CZuError::Success();
    }
    // Returns a copy made under the lock, so the caller can go through it while items are still
    // arriving.
    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }
    std::mutex lock;
    std::vector<std::string> seen;
};

// A callback that records what the links report and hands out a given failure consumer.
class CRecordingCallback : public CScanJobCallback
{
public:
    std::string AsString() const override { return "CRecordingCallback"; }
    // Reports success but leaves the handler as it was.
    CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>&) override
    {
        return CZuError::Success();
    }
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>&) override { return CZuError::Success(); }
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int, const std::string&) override
    {
        return nullptr;
    }
    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override
    {
        // Overwrites the caller's pointer even when no consumer was set, so success here can come
        // with a null pointer.
        ptrConsumer = failures;
        return CZuError::Success();
    }
    CZuError OnNewMountPath(std::shared_ptr<CItem> ptrItem) override { return Add(newMounts, ptrItem); }
    CZuError OnSymLink(std::shared_ptr<CItem> ptrItem) override { return Add(symLinks, ptrItem); }
    CZuError OnLongPath(std::shared_ptr<CItem> ptrItem, std::string strVolume) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Joins path and volume with "@", so one string comparison checks both: "/a" on "/vol" is
        // stored as "/a@/vol".
        longPaths.push_back(ptrItem->GetLocalFullyQualifiedItemName() + "@" + strVolume);
        return CZuError::Success();
    }

    // Set by a test before the chain runs; the lock does not cover it.
    std::shared_ptr<CItemConsumer> failures;
    std::mutex lock;
    // Tests read these lists directly, without the lock, so they must do so after the links have
    // returned.
    std::vector<std::string> newMounts, symLinks, longPaths;

private:
    CZuError Add(std::vector<std::string>& list, const std::shared_ptr<CItem>& ptrItem)
    {
        std::lock_guard<std::mutex> guard(lock);
        list.push_back(ptrItem->GetLocalFullyQualifiedItemName());
        return CZuError::Success();
    }
};
}  // namespace items
