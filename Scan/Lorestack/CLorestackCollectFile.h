#pragma once
#include <string>

#include "Platform/ScanEngine/CFlatCollectFile.h"

// Collect file of one content-store output group. One line per document,
// "<logical path>|<version GUID>|<flags, unsigned>|<physical path>|<size>", and at Close one
// folder line "<logical folder>|-|-1|<physical folder>|0" for the folder of the last document.
// A document whose paths or GUID hold a line break or "|" would break its line: it is refused
// (logged, nothing written) and goes as a failed item (Win32 123, the name is not valid) to the
// job's failure consumer, so that the job manager counts it among the failures; the writer goes on.
class CLorestackCollectFile : public CFlatCollectFile
{
public:
    CLorestackCollectFile(int64_t llJobId, const std::string& strFileName, const std::string& strMode);
    ~CLorestackCollectFile() override;

    CZuError Process(const CItemPtr& ptrItem) override;
    CZuError Close() override;
    // Documents refused for a name that cannot stand in a line.
    uint64_t GetRefusedCount() const { return m_ullRefused.load(); }
    // The consumer that records failed items (set before the scan).
    void SetFailureConsumer(const std::shared_ptr<CItemConsumer>& ptrFailures) { m_ptrFailures = ptrFailures; }

private:
    std::mutex m_mutex;
    std::string m_strLastLogicalFolder;
    std::string m_strLastPhysicalFolder;
    std::atomic<uint64_t> m_ullRefused{0};
    std::shared_ptr<CItemConsumer> m_ptrFailures;
};
