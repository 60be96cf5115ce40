/*
 * Runs a directory walk through a chain of consumers and records what comes out at its end. The
 * callback supplies both the walking engine and the output handler, and the handler is built on
 * head, so head must be set before Scan is called. Several walker threads may reach the recorder
 * at once, so it takes its mutex for reading as well as for writing.
 */
#include "consumers/CConsumerScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>

#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "support/CTempAgentHome.h"
#include "support/ScanPaths.h"

namespace consumertest
{
CZuError CRecordingConsumer::Process(const CItemPtr& ptrItem)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.emplace_back(ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->GetFlags());
    return CZuError();
}

std::set<std::string> CRecordingConsumer::Paths() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::set<std::string> paths;
    for (const auto& item : m_items)
        paths.insert(item.first);
    return paths;
}

// The first match in order of arrival wins. An item received without flags also gives 0, so use
// Paths to tell that from an item that never came.
uint8_t CRecordingConsumer::FlagsOf(const std::string& strPath) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& item : m_items)
        if (item.first == strPath)
            return item.second;
    return 0;
}

size_t CRecordingConsumer::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items.size();
}

CZuError CConsumerScanCallback::GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>& ptrHandler)
{
    ptrHandler = std::make_shared<CConsumerOutputHandler>(head);
    return CZuError();
}

CZuError CConsumerScanCallback::GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines)
{
    listEngines.clear();
    listEngines.push_back(std::make_shared<CFindFirstScanEngine>());
    return CZuError();
}

CZuError CConsumerScanCallback::Scan(const std::vector<std::string>& paths, int threads)
{
    return ScanPaths(*this, paths, threads);
}

void MakeFile(const std::string& path, int64_t llMTime, const std::string& text)
{
    CTempAgentHome::WriteFile(path, text);
    // Set after the write, which would otherwise move the modification time to now.
    CTempAgentHome::SetModificationTime(path, llMTime);
}

void MakeFolder(const std::string& path, int64_t llMTime)
{
    // On a folder that already exists mkdir changes nothing, so a second call simply resets the
    // time.
    mkdir(path.c_str(), 0755);
    CTempAgentHome::SetModificationTime(path, llMTime);
}
}  // namespace consumertest
