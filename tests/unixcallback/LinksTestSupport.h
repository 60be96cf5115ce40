#pragma once
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

namespace linkstest
{
// The end of a test chain: records each item's local path, and the paths of the items that
// arrived marked for extent-level backup (thread-safe).
class CRecordingEnd : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override;
    std::set<std::string> Paths() const;
    std::set<std::string> ExtentMarked() const;

private:
    mutable std::mutex m_lock;
    std::set<std::string> m_paths;
    std::set<std::string> m_extentMarked;
};

// The Unix callback with real scanner options (their bag set by the test) and a file-name
// factory over a results folder (none when the folder is empty). Its output handlers run the
// Unix links the bag asks for, in the order of the volume chains (extent-level, skip-file-system,
// user-centric skip), in front of one recording end; Scan walks paths with the stand-in walker.
class CLinksCallback : public CUnixScanJobCallback
{
public:
    explicit CLinksCallback(const std::string& strResultsFolder = std::string());

    CBagPtr Bag() const;
    // Adds the links over the given head, as a volume chain receives them.
    CZuError AddUnixLinks(const std::string& strVolume, CItemConsumerPtr& ptrHead);
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    CZuError Scan(const std::vector<std::string>& paths, int nThreads);

    std::shared_ptr<CRecordingEnd> end = std::make_shared<CRecordingEnd>();
    // Whether the "not supported" line of path reports was logged already in this process.
    static bool UnsupportedReportLogged() { return s_bPrintOnce.load(); }
};

// The kinds of the links in front of the end, head first ("userCentric", "skipFS", "extent",
// or the class name of an unknown link).
std::vector<std::string> LinkKinds(const CItemConsumerPtr& ptrHead);
}  // namespace linkstest
