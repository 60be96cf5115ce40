// The analytics item link and the index transmitter stand-in: which items become documents, the
// content-push mark, scripted transmitter faults, concurrent producers and stub detection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/QdThread.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/IndexTransmitter/CAnalyticsItemUnix.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Scan/CAnalyticsItemConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// The rest of a chain: selects the items whose name does not start with "skip".
class CSelectingLink : public CItemConsumerChain
{
public:
    CZuError Process(const CItemPtr& ptrItem) override
    {
        // The count is clamped to the length of the name, so a shorter name such as "one" compares
        // unequal and is selected. The test is on the item's name, not its path: "/vol/skip.pdf"
        // has to be left out.
        if (ptrItem->GetItemName().compare(0, 4, "skip") != 0)
            ptrItem->setSelected();
        // Success for an unselected item too: the choice travels on the item itself, not in the
        // return value.
        return CZuError::Success();
    }
};

// Declared ahead because MakeDocumentItem calls it before its definition. The default for bFolder
// may stand only once, so the definition leaves it out.
CItemPtr MakeItem(const std::string& path, bool bFolder = false);

// An item that carries its document, as the transmitter receives it.
CItemPtr MakeDocumentItem(const std::string& path)
{
    CItemPtr item = MakeItem(path);
    // Tests that call AddItem directly attach the document themselves, as no consumer has handled
    // the item.
    item->AddInterface(CAnalyticsItemUnix::kDocumentInterfaceId, new CAnalyticsItemUnix(item));
    return item;
}

CItemPtr MakeItem(const std::string& path, bool bFolder)
{
    auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
    // The stat data is made up, so nothing has to exist at the path. The mode decides between file
    // and folder, and the size of 42 is the number looked for in the document line.
    struct stat st = {};
    st.st_mode = bFolder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    st.st_size = 42;
    st.st_mtim.tv_sec = 1700000000;
    item->SetStatData(st);
    return item;
}

class AnalyticsTransmitterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_home.Path().empty()); }

    // Script, thread count and document file are set before the start. Every transmitter of a test
    // writes to the same path, and the tests count only the lines of the latest one.
    std::shared_ptr<CSolrTransmitter> Start(const CSolrTransmitter::SScript& script = CSolrTransmitter::SScript(),
                                            int nThreads = 2)
    {
        auto transmitter = std::make_shared<CSolrTransmitter>(1);
        transmitter->SetScript(script);
        transmitter->SetNumberofTransmitterThreads(nThreads);
        transmitter->SetDocumentFile(Documents());
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_FALSE(transmitter->Start().IsError());
        return transmitter;
    }
    std::string Documents() const { return m_home.Path() + "/IndexDocuments.json"; }
    // Call it after Stop: until then the transmitter's threads may still have documents to write.
    std::vector<std::string> Lines() const { return CTempAgentHome::ReadLines(Documents()); }
    // The user id is a parameter, so the root cases do not need a test run as root. The consumer
    // gets a plain pointer to m_scanner, which outlives it as a member of the fixture.
    std::shared_ptr<CAnalyticsItemConsumer> Consumer(const std::shared_ptr<CSolrTransmitter>& transmitter, uid_t euid = 1000)
    {
        return std::make_shared<CAnalyticsItemConsumer>(&m_scanner, std::make_shared<CSelectingLink>(), 7, transmitter,
                                                        false, false, nullptr, euid);
    }

    CTempAgentHome m_home{"skerro_analytics_tx"};
    CScannerCallback m_scanner;
};
}  // namespace

// With both push flags false the "pdf" filter decides: "a.pdf" gets the mark instead of a
// document, "a.txt" goes out as a document, and "dir.pdf" goes out although its name matches,
// because it is a folder.
TEST_F(AnalyticsTransmitterTest, SelectedItemsAreSentUnlessTheirContentIsLeftToTheBackup)
{
    struct Case
    {
        const char* what;
        bool pushOnlyMetaData;
        bool pushContentInScan;
        const char* name;
        bool folder;
        bool sent;
        bool marked;
    } cases[] = {
        {"metadata only: every selected item", true, false, "a.pdf", false, true, false},
        {"content in the scan: sent, never marked", false, true, "a.pdf", false, true, false},
        {"content later, included: marked, not sent", false, false, "a.pdf", false, false, true},
        {"content later, not included: sent", false, false, "a.txt", false, true, false},
        {"content later, folder: sent", false, false, "dir.pdf", true, true, false},
        {"not selected: neither sent", true, false, "skip.pdf", false, false, false},
        {"not selected, included: marked all the same", false, false, "skip.pdf", false, false, true},
    };
    for (const Case& c : cases)
    {
        auto transmitter = Start();
        auto consumer = Consumer(transmitter);
        consumer->SetIncludeFilter({"pdf"});
        consumer->SetPushOnlyMetaData(c.pushOnlyMetaData);
        consumer->SetPushContentInScan(c.pushContentInScan);
        consumer->SetAppGUID("guid-1");
        CItemPtr item = MakeItem(std::string("/vol/") + c.name, c.folder);
        ASSERT_FALSE(consumer->Process(item).IsError()) << c.what;
        ASSERT_FALSE(transmitter->Stop().IsError());
        // Starts as false so that a bag without the entry counts as unmarked; the result of
        // TryRead is not needed.
        bool marked = false;
        SXScannerConfigurationBagId::idContentPush.TryRead(*item->GetItemBag(), marked);
        EXPECT_EQ(c.marked, marked) << c.what;
        const std::vector<std::string> lines = Lines();
        // Has to be fatal, since lines[0] is read below. A case expecting 0 lines after one that
        // sent a document also shows that nothing is left over from the earlier transmitter.
        ASSERT_EQ(c.sent ? 1u : 0u, lines.size()) << c.what;
        if (c.sent)
        {
            EXPECT_NE(std::string::npos, lines[0].find(std::string("\"path\":\"/vol/") + c.name + "\"")) << lines[0];
            EXPECT_NE(std::string::npos, lines[0].find("\"appGuid\":\"guid-1\"")) << lines[0];
            EXPECT_NE(std::string::npos, lines[0].find(c.folder ? "\"kind\":\"folder\"" : "\"size\":42")) << lines[0];
        }
    }
}

TEST_F(AnalyticsTransmitterTest, AStoppedTransmitterAbortsTheScanThrough995)
{
    CLogCapture log;
    CSolrTransmitter::SScript script;
    script.stopAfter = 1;
    auto transmitter = Start(script);
    auto consumer = Consumer(transmitter);
    ASSERT_FALSE(consumer->Process(MakeItem("/vol/one")).IsError());
    // Checked between the two items, so that the abort is tied to the refused second one and not
    // to the first.
    EXPECT_FALSE(m_scanner.IsAborted());
    CZuError error = consumer->Process(MakeItem("/vol/two"));
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted)) << error.AsString();
    EXPECT_TRUE(m_scanner.IsAborted());
    EXPECT_TRUE(log.Has(-1, "Aborting scan as solr transmitter has stopped")) << log.Dump();
    ASSERT_FALSE(transmitter->Stop().IsError());
    EXPECT_EQ(1u, Lines().size());
}

TEST_F(AnalyticsTransmitterTest, ScriptedAbortAndFailedPushesDescribeTheJobAfterStop)
{
    CSolrTransmitter::SScript abort;
    abort.abortAfter = 2;
    abort.abortReason = "Index engine gone";
    auto aborting = Start(abort, 1);
    // The worker runs beside this loop, so which call first meets the abort is a matter of timing.
    // Only the state after Stop is certain: two documents written, then the scripted reason.
    for (int n = 0; n < 5; ++n)
        FXErrorUtil::Ignore(aborting->AddItem(MakeDocumentItem("/vol/a" + std::to_string(n))), FXLOC, "995 once it aborted");
    ASSERT_FALSE(aborting->Stop().IsError());
    EXPECT_TRUE(aborting->IsAborted());
    EXPECT_EQ("Index engine gone", aborting->GetFailureReason());
    EXPECT_EQ(2u, Lines().size());
    EXPECT_TRUE(FXErrorUtil::IsWin32(aborting->AddItem(MakeItem("/vol/late")), FXWin32::kOperationAborted));

    CSolrTransmitter::SScript failing;
    // Every second push fails: of four documents two are written and two counted as failed.
    // AddItem still succeeds for all four, and failed pushes alone do not abort the job.
    failing.failEvery = 2;
    auto pushing = Start(failing, 1);
    for (int n = 0; n < 4; ++n)
        ASSERT_FALSE(pushing->AddItem(MakeDocumentItem("/vol/f" + std::to_string(n))).IsError());
    ASSERT_FALSE(pushing->Stop().IsError());
    EXPECT_FALSE(pushing->IsAborted());
    EXPECT_TRUE(pushing->IfPushDataFailed());
    EXPECT_EQ(2, pushing->GetFailedItemCount());
    EXPECT_EQ(2u, Lines().size());
}

TEST_F(AnalyticsTransmitterTest, ManyProducersGiveWholeLinesAndEveryDocument)
{
    auto transmitter = Start(CSolrTransmitter::SScript(), 3);
    // Far below the 1000 documents to come, so producers can meet a full queue; even then no
    // AddItem may fail and no document may be lost.
    transmitter->SetMaxQueueSize(8);
    struct SProducer
    {
        CSolrTransmitter* pTransmitter;
        int nIndex;
        std::atomic<int>* pFailures;
    };
    std::atomic<int> failures(0);
    // Filled completely before the first thread starts: each thread keeps a pointer to its
    // element, which a later push_back could move.
    std::vector<SProducer> producers;
    for (int n = 0; n < 4; ++n)
        producers.push_back({transmitter.get(), n, &failures});
    std::vector<std::unique_ptr<QdThread>> threads;
    for (SProducer& producer : producers)
    {
        threads.emplace_back(new QdThread());
        ASSERT_EQ(0, threads.back()->createThread(
                         [](void* p) -> void* {
                             SProducer* pProducer = static_cast<SProducer*>(p);
                             for (int i = 0; i < 250; ++i)
                             {
                                 // The quotes and the line feed in the path must be escaped; a raw
                                 // line feed would split one document over two lines and upset the
                                 // count.
                                 CItemPtr item = MakeItem("/vol/t" + std::to_string(pProducer->nIndex) + "/\"q\"\n" +
                                                          std::to_string(i));
                                 item->AddInterface(CAnalyticsItemUnix::kDocumentInterfaceId, new CAnalyticsItemUnix(item));
                                 if (pProducer->pTransmitter->AddItem(item).IsError())
                                     ++*pProducer->pFailures;
                             }
                             return nullptr;
                         },
                         &producer));
    }
    // All producers have ended before Stop, so no AddItem can run into it.
    for (auto& thread : threads)
        ASSERT_EQ(0, thread->joinThread());
    ASSERT_FALSE(transmitter->Stop().IsError());
    EXPECT_EQ(0, failures.load());
    const std::vector<std::string> lines = Lines();
    // 4 producers with 250 items each. The count also catches two documents run together on one
    // line, which the brace checks below would let through.
    ASSERT_EQ(1000u, lines.size());
    for (const std::string& line : lines)
    {
        ASSERT_EQ('{', line.front()) << line;
        ASSERT_EQ('}', line.back()) << line;
        ASSERT_NE(std::string::npos, line.find("\\\"q\\\"\\u000a")) << line;
    }
}

TEST_F(AnalyticsTransmitterTest, StubDetectionNeedsRootAndTheArchiverDriver)
{
    struct Case
    {
        const char* what;
        uid_t euid;
        // "1" refuses the driver, while "2" does not: that case gets as far as the check for the
        // driver and reports it as not present.
        const char* doNotUseDriver;  // "" unset
        const char* driverLoaded;    // "" unset
        const char* line;
        bool on;
    } cases[] = {
        {"not root", 1000, "", "1", "Disabling stub detection for non-root user", false},
        {"root, driver refused by setting", 0, "1", "1", "DoNotUseArchiverDriver is set in FileSystemAgent registry section",
         false},
        {"root, no driver", 0, "", "", "Stub detection is disabled, archiver driver not present", false},
        {"root, setting 2, no driver", 0, "2", "", "Stub detection is disabled, archiver driver not present", false},
        {"root, driver loaded", 0, "", "1", "Using archiver driver to detect stub", true},
    };
    for (const Case& c : cases)
    {
        QDPlatformInfo settings;
        // Clears what the case before has set. Deleting a value that is not there must also return
        // 0, as happens after "root, no driver", which sets neither.
        ASSERT_EQ(0, settings.deleteValue("FileSystemAgent", "DoNotUseArchiverDriver"));
        ASSERT_EQ(0, settings.deleteValue("HSM", "nFSFDriverLoaded"));
        if (*c.doNotUseDriver)
        {
            ASSERT_EQ(0, settings.setString("FileSystemAgent", "DoNotUseArchiverDriver", c.doNotUseDriver));
        }
        if (*c.driverLoaded)
        {
            ASSERT_EQ(0, settings.setString("HSM", "nFSFDriverLoaded", c.driverLoaded));
        }
        // In place before the consumer is made, because the line is logged during construction; no
        // item is processed here, so no transmitter is needed.
        CLogCapture log;
        auto consumer = Consumer(nullptr, c.euid);
        EXPECT_TRUE(log.Has(0, c.line)) << c.what << "\n" << log.Dump();
        EXPECT_EQ(c.on, consumer->IsStubDetectionOn()) << c.what;
    }
}
