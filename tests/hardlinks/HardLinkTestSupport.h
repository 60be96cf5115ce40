#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Unix/HardLinkManagerV2.h"
#include "consumers/CConsumerScan.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "support/CFixedEvaluator.h"

namespace hardlinktest
{
// A status record with these numbers (everything else 0).
struct stat Status(uint64_t ino, uint64_t dev, int64_t ctime, int64_t size = 0);

// A manager whose protected state the tests read, and the reset of the process-wide switch.
class CTestManager : public HardLinkManagerV2
{
public:
    unsigned long long Bytes() const { return m_ullHardLinkBytes; }
    const std::set<unsigned int>& Numbers() const { return m_setHCollectNumbers; }
    bool TableOpened() const { return m_bHLTableOpened; }
    HardLinksTablePtr Table() const { return m_ptrHLTable; }
    const std::string& Folder() const { return m_sJobResultsDir; }
    const std::string& BaseName() const { return m_sCollectBaseName; }
    bool PutAll() const { return m_bPutAllFilesIntoCollect; }
    int GuidHelper() const { return m_nGuidHelper; }
    std::map<int32_t, uint64_t>& TempCounts() { return m_mapTempItemCount; }
    void SetBytes(unsigned long long ullBytes) { m_ullHardLinkBytes = ullBytes; }

    // Switch off and the agent setting not read yet, as in a new process.
    static void ResetSwitch()
    {
        bSupported.store(false);
        bChecked = false;
    }
};

// A chain link that takes every item it receives (the ordinary road) and keeps it from the end
// link, whose writing belongs to another part of the system.
class CStopLink : public CItemConsumerChain
{
public:
    explicit CStopLink(const CItemConsumerPtr& ptrNext) : CItemConsumerChain(ptrNext, 0) {}
    CZuError Process(const CItemPtr& ptrItem) override { return received.Process(ptrItem); }
    consumertest::CRecordingConsumer received;
};

// The end of a volume's chain: the end link with its evaluators and recording writers, behind a
// stop link that records the ordinary road.
struct CTestChainEnd
{
    explicit CTestChainEnd(bool bDirChangeAccepts = true, bool bBackupSelects = true);

    std::shared_ptr<CFixedEvaluator> dirChangeEvaluator;
    std::shared_ptr<CFixedEvaluator> backupEvaluator;
    std::shared_ptr<consumertest::CRecordingConsumer> dirChange;
    std::shared_ptr<consumertest::CRecordingConsumer> collect;
    std::shared_ptr<consumertest::CRecordingConsumer> ancestors;
    std::shared_ptr<CDirChangeCollectItemConsumer> end;
    std::shared_ptr<CStopLink> stop;
};

// A results folder in a fresh agent home, the hard-link switch as in a new process and no manager
// of an earlier test.
class CHardLinkFixture : public ::testing::Test
{
protected:
    CHardLinkFixture();
    ~CHardLinkFixture() override;

    // Full path of a name in the results folder.
    std::string Result(const std::string& strName) const { return results + "/" + strName; }
    // Full path of a name in the data folder.
    std::string Data(const std::string& strName) const { return data + "/" + strName; }
    // A file with this content (parents made), and further names linked to it.
    void MakeFile(const std::string& strPath, const std::string& strContent = "x",
                  const std::vector<std::string>& links = {}) const;
    static struct stat StatOf(const std::string& strPath);
    // A walk item of an existing path.
    static CItemPtr WalkItem(const std::string& strPath);
    // The lines of a file (without line feeds); empty when it does not exist.
    static std::vector<std::string> Lines(const std::string& strPath) { return CTempAgentHome::ReadLines(strPath); }
    static bool Exists(const std::string& strPath);
    // The record line the recorder writes for a path and its status.
    static std::string Record(const std::string& strPath, const struct stat& status);
    std::shared_ptr<CUnixFileNameFactory> Factory(uint32_t uBackupType = 2) const
    {
        return std::make_shared<CUnixFileNameFactory>(uBackupType, results);
    }

    CTempAgentHome home;
    std::string results;
    std::string data;
    CLogCapture log;
};
}  // namespace hardlinktest
