#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/JobManager/CJobManagerEventSink.h"

// The file-system job's event sink, installed process-wide (ISendEventInterface::SetInstance) by
// the job's pre-configuration. Events and pending causes go to the job manager as through any
// CJobManagerEventSink (with the sink's own job id); the job's event channel is made ready at
// construction.
//
// Skipped file systems (SendSkipFSEvent) are reported per the agent settings of section
// "FileSystemAgent", read once at construction:
//   "SkippedItemEventLevel"  0 (default) no event, 2 minor, 3 major, 4 critical, 1 or >4 info;
//   "silentSkippedFSType"    comma-separated types whose skips raise no event;
//   "silentSkippedFSPath"    comma-separated folder paths whose skips raise no event.
// The lists are split at "," as they stand (no trimming) and compared exactly; the type list is
// tested before the path list.
//
// No lock: after construction the sink only reads its fields; the event channel serialises
// its own calls.
class CFileSystemSendEvents : public CJobManagerEventSink
{
public:
    static constexpr const char* kSettingsSection = "FileSystemAgent";

    explicit CFileSystemSendEvents(int64_t llJobId);
    ~CFileSystemSendEvents() override;

    // Always success.
    CZuError SendSkipFSEvent(const std::string& path, const std::string& fsType) override;

private:
    void ReadSettings();

    std::vector<std::string> m_silentPaths;
    std::vector<std::string> m_silentTypes;
    uint32_t m_uSkippedItemEventLevel;
    bool m_bSilentPaths;
    bool m_bSilentTypes;
};
