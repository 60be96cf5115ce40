#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CItemConsumerChain.h"

class CScanJobCallback;

// Stops items whose local path is too long for this pass: folders of 960 bytes or more, other
// items of more than 1024 bytes (lengths in bytes of the local fully-qualified name). A stopped
// item answers errno 36 and is not collected.
// Queue mode on: the item is queued with the callback (OnLongPath) for a later pass.
// Queue mode off: the item is recorded with the job's scan failures ("errorCode" 36), so no data
// goes missing without trace, and the first nine of the process raise major event 0x11000014
// with the shortened path (job id: the callback's job).
// Items of a rescan of queued long paths pass (SetProcessLongPath(false)).
class CLongPathConsumer : public CItemConsumerChain
{
public:
    static constexpr size_t kFolderLimit = 960;   // folders of this length or more are long
    static constexpr size_t kFileLimit = 1024;    // other items longer than this are long
    static constexpr int kMaxEvents = 9;

    CLongPathConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId, CScanJobCallback* pCallback,
                      bool bQueueMode, const std::string& strSourceVolume);
    ~CLongPathConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    void SetProcessLongPath(bool bProcess) { m_bProcessLongPaths = bProcess; }
    // Raises the long-path event while the process has raised fewer than nine; always success.
    CZuError ReportLongPathName(const CItemPtr& ptrItem);
    // The first keep/2+6 bytes, ten dots and the last keep/2+6 bytes when keep < limit (and the
    // path is longer than that); otherwise the path unchanged.
    static std::string CompressPathString(const std::string& strPath, uint64_t ullLimit, uint64_t ullKeep);
    static bool IsLongPath(const CItem& item);

private:
    CScanJobCallback* m_pCallback;
    bool m_bQueueMode;
    bool m_bProcessLongPaths;
    std::string m_strSourceVolume;
};
