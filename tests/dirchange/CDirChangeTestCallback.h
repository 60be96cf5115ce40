#pragma once
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/IPostProcessConsumerInterface.h"

namespace dirchangetest
{
// Takes the items a comparison hands over; a path in failAt answers Win32 5.
class CRecordingPostProcess : public IPostProcessConsumerInterface
{
public:
    struct SHandOver
    {
        std::string path;
        uint64_t size;
        int32_t collect;
        CItemPtr item;
    };
    CZuError Prepare(std::shared_ptr<CScanJobCallback> ptrCallback) override;
    CZuError Process(const std::string& strPath, uint64_t ullSize, std::shared_ptr<CItem> ptrItem, int32_t nKind) override;

    std::vector<SHandOver> handed;
    std::set<std::string> failAt;
    bool prepared = false;
};

// Items by path from the disk; a path in deny answers errno EACCES.
class CDenyingEnumerator : public CBasicPathEnumerator
{
public:
    CZuError GetItemByPath(const std::string& strLocalPath, const std::string& strSourcePath, CItemPtr& ptrItem) override;
    using CBasicPathEnumerator::GetItemByPath;
    std::set<std::string> deny;
};

// Items that reach a consumer, by source path and "errorCode" (thread-safe).
class CFailureList : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override;
    std::vector<std::pair<std::string, int32_t>> Items() const;
    bool refuse = false;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, int32_t>> m_items;
};

// A scan-job callback for the dir-change steps: its post-process consumer, path enumerator,
// failed items and full-only switch are the test's; its output handlers feed the chain head, its
// scan runs the directory walker.
class CDirChangeTestCallback : public CScanJobCallback
{
public:
    CDirChangeTestCallback();
    std::string AsString() const override { return "dir-change test"; }
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int, const std::string&) override { return nullptr; }
    std::shared_ptr<IPostProcessConsumerInterface> GetPostProcessConsumerInterface() override;
    std::shared_ptr<CPathEnumerator> GetPathEnumertor() override { return enumerator; }
    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override;
    bool IsIgnoreFullOnlyItems() override { return ignoreFullOnly; }

    // Runs the directory walker over the paths with the chain head and the given threads.
    CZuError Scan(const std::vector<std::string>& paths, int threads);

    CBagPtr bag;
    // The post-process consumer handed out; with unixPostProcess a new Unix one on every call, as
    // the Unix callback does (it keeps the callback, so none is kept here).
    std::shared_ptr<IPostProcessConsumerInterface> postProcess;
    bool unixPostProcess = false;
    std::shared_ptr<CDenyingEnumerator> enumerator = std::make_shared<CDenyingEnumerator>();
    // The failed items; empty: the job's own failure consumer.
    std::shared_ptr<CItemConsumer> failures;
    bool ignoreFullOnly = false;
    CItemConsumerPtr head;
};
}  // namespace dirchangetest
