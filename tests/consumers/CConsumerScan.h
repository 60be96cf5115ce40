#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/CScanJobCallback.h"

namespace consumertest
{
// Records the source path and flags of every item it receives (thread-safe).
class CRecordingConsumer : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override;
    std::set<std::string> Paths() const;
    // The flag byte of the item with this source path; 0 when it was not received.
    uint8_t FlagsOf(const std::string& strPath) const;
    size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::string, uint8_t>> m_items;
};

// A scan-job callback whose every output handler feeds the chain that the test builds, and whose
// scan runs the directory walker over the given paths with the given threads.
class CConsumerScanCallback : public CScanJobCallback
{
public:
    std::string AsString() const override { return "consumer test"; }
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int, const std::string&) override
    {
        return nullptr;
    }

    CItemConsumerPtr head;
    CZuError Scan(const std::vector<std::string>& paths, int threads);
};

// Makes a file (with text) and gives it the modification time in Unix seconds.
void MakeFile(const std::string& path, int64_t llMTime, const std::string& text = "x");
void MakeFolder(const std::string& path, int64_t llMTime);
}  // namespace consumertest
