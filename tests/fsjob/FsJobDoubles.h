#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/IncrementalDirChange.h"
#include "fsjob/FsJobFixture.h"

namespace fsjob
{
// Counts every item the scan hands over, by path (called from several scan threads).
class CountingHandler : public COutputHandler
{
public:
    CZuError OnItem(const CItemPtr& ptrItem) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++seen[ptrItem->GetSourceFullyQualifiedItemName()];
        if (ptrItem->GetSourceFullyQualifiedItemName() == failFor)
            return FXErrorUtil::ErrorWin32(FXLOC, 1117, "device failure");
        return CZuError::Success();
    }
    std::map<std::string, int> Seen()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }

private:
    std::mutex lock;
    std::map<std::string, int> seen;

public:
    std::string failFor;  // an item whose handling fails (the pass ends with a scan error)
};

// The fixture's callback with one counting output handler for every volume.
class ScanCallback : public FsCallback
{
public:
    // The failed items of a scan go to a recording list, as a job's go to its failure list.
    explicit ScanCallback(jobbase::JournalPtr journal)
        : FsCallback(journal), handler(std::make_shared<CountingHandler>()), failures(std::make_shared<RecordingConsumer>())
    {
        failureConsumer = failures;
    }
    CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>& ptrHandler) override
    {
        ptrHandler = handler;
        return CZuError::Success();
    }
    CZuError FlushBuffer() override { return CZuError::Success(); }
    std::shared_ptr<CountingHandler> handler;
    std::shared_ptr<RecordingConsumer> failures;
};

// The dir-change index as far as the scan loop and the cleanup ask it: the paths listed are
// "already scanned"; closes are counted.
class IndexDouble : public IncrementalDirChange::IIndex
{
public:
    CZuError CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem) override
    {
        if (scanned.count(ptrItem->GetSourceFullyQualifiedItemName()))
            return CZuError::Success();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    }
    CZuError Init(int64_t, const std::string&, std::shared_ptr<ContentMapperAPI>, bool, bool, bool) override
    {
        return CZuError::Success();
    }
    void SetMaxPathLength(uint32_t) override {}
    CZuError SetPreviousBackingFile(const std::string&) override { return CZuError::Success(); }
    void SetIncludeFiles(bool) override {}
    void Close() override { ++closed; }
    CZuError CheckIfAddedToCollect(const CItemPtr&, bool& bInDirChange, int&, int*) override
    {
        bInDirChange = false;
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    }
    std::set<std::string> scanned;
    int closed = 0;
};
}  // namespace fsjob
