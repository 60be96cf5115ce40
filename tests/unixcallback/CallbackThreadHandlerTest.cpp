// The per-thread handler of file-server client scans: one shared collect file per volume, a
// dir-change writer per request, a short chain, and the deleted-items group.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CUnixThreadFlatCollectFile.h"
#include "Scan/CExtentLevelBackupConsumer.h"
#include "Scan/CRawDeviceConsumer.h"
#include "Scan/CSkipFSConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CLogCapture.h"
#include "unixcallback/CallbackFixture.h"

using namespace cbtest;
namespace id = SXScannerConfigurationBagId;

namespace
{
// Each test gets a fresh callback over its own temporary home. The order of the members matters:
// SetUp builds the callback from the path of m_home, and members are destroyed in reverse, so the
// callback goes before the home it works in.
class CallbackThreadHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_callback = std::make_shared<CTestUnixCallback>(m_home.Path(), 1);
        m_callback->KeepOutVolumeAdders();
        // ShouldUseThreadOutputHandler answers true for 5, so the handlers requested in these
        // tests come from the per-thread path.
        id::idClientAppType.Write(*m_callback->Bag(), int32_t(5));
    }

    // With pError the error goes to the caller unchecked, which lets a test expect a failure.
    // Without it an error is a non-fatal test failure and the pointer is still returned, so check
    // it before use.
    std::shared_ptr<COutputHandler> Handler(CZuError* pError = nullptr)
    {
        std::shared_ptr<COutputHandler> ptrHandler;
        CZuError error = m_callback->GetOutputHandler(m_home.Path(), ptrHandler);
        if (pError)
            *pError = error;
        else
            EXPECT_FALSE(error.IsError()) << error.AsString();
        return ptrHandler;
    }

    CTempAgentHome m_home{"skerro-cb-thread"};
    std::shared_ptr<CTestUnixCallback> m_callback;
};
}  // namespace

TEST(CallbackThreadHandlerChoice, ShareClientTypesUseThePerThreadHandler)
{
    CTempAgentHome home("skerro-cb-choice");
    // Each row holds a client type and the expected answer. The accepted values form a set and not
    // a range: 4 is refused although it lies between 3 and 5.
    for (const auto& c : std::vector<std::pair<int32_t, bool>>{{0, false}, {2, false}, {3, true}, {4, false}, {5, true}, {10, true}})
    {
        CTestUnixCallback callback(home.Path(), 1);
        id::idClientAppType.Write(*callback.Bag(), c.first);
        EXPECT_EQ(c.second, callback.ShouldUseThreadOutputHandler()) << c.first;
    }
    // A bag without a client type must answer as type 0 does, so a missing setting does not select
    // the per-thread handler.
    CTestUnixCallback unset(home.Path(), 1);
    EXPECT_FALSE(unset.ShouldUseThreadOutputHandler());
}

TEST_F(CallbackThreadHandlerTest, RequestsShareTheGroupButNotTheDirChangeWriter)
{
    CLogCapture log;
    std::shared_ptr<COutputHandler> ptrFirst = Handler();
    std::shared_ptr<COutputHandler> ptrSecond = Handler();
    ASSERT_TRUE(ptrFirst && ptrSecond);

    // Two requests for one volume leave a single record. It keeps the dir-change writer of the
    // first request; the second writer carries the same number 1 but does not appear in the
    // record.
    const std::vector<COutputResources> records = m_callback->Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(1, records[0].m_nIndex);
    EXPECT_TRUE(std::dynamic_pointer_cast<CUnixThreadFlatCollectFile>(records[0].m_ptrCollectConsumer));
    const std::vector<std::shared_ptr<CRecordingDirChange>> writers = m_callback->Writers();
    ASSERT_EQ(2u, writers.size());
    EXPECT_EQ(records[0].m_ptrDirChangeConsumer, writers[0]);
    EXPECT_EQ(1, writers[1]->Index());

    std::shared_ptr<CDirChangeCollectItemConsumer> ptrEnd1 = EndLinkOf(ptrFirst);
    std::shared_ptr<CDirChangeCollectItemConsumer> ptrEnd2 = EndLinkOf(ptrSecond);
    ASSERT_TRUE(ptrEnd1 && ptrEnd2);
    EXPECT_EQ(records[0].m_ptrCollectConsumer, ptrEnd1->GetCollectConsumer());
    EXPECT_EQ(records[0].m_ptrCollectConsumer, ptrEnd2->GetCollectConsumer());
    EXPECT_EQ(writers[0], ptrEnd1->GetDirChangeConsumer());
    EXPECT_EQ(writers[1], ptrEnd2->GetDirChangeConsumer());
    // Later handlers record their ancestors in the group's writer, which compaction writes out.
    EXPECT_EQ(records[0].m_ptrAncestorConsumer, ptrEnd2->GetAncestorConsumer());

    EXPECT_EQ((std::vector<std::type_index>{typeid(CRawDeviceConsumer), typeid(CDirChangeCollectItemConsumer)}),
              LinksOf(std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrSecond)->GetItemConsumer()));
    // The group is announced once for both requests, while the thread line appears once per
    // request.
    EXPECT_EQ(1u, log.Count("Adding output resource at index [1] for volume [" + m_home.Path() + "] ID [", 5)) << log.Dump();
    EXPECT_EQ(2u, log.Count("Source Volume [" + m_home.Path() + "] Thread [", 0));
    EXPECT_EQ(0u, log.Count("Will allocate new resources"));

    // The flush has to reach the second writer too. One that walked only the records would leave
    // writers[1] at 0 flushes.
    ASSERT_FALSE(m_callback->FlushBuffer().IsError());
    EXPECT_EQ(1, writers[0]->Flushes());
    EXPECT_EQ(1, writers[1]->Flushes());
}

TEST_F(CallbackThreadHandlerTest, DeletedItemsGroupTakesTheNextNumberOnce)
{
    id::idEnableDeletedConsumer.Write(*m_callback->Bag(), true);
    std::vector<std::shared_ptr<COutputHandler>> handlers;
    for (int call = 0; call < 2; ++call)
        handlers.push_back(Handler());
    // The volume group took 1 and the deleted-items group 2, and the second call reused both.
    // Registering them again would give four records and a counter of 4.
    const std::vector<COutputResources> records = m_callback->Records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(1, records[0].m_nIndex);
    EXPECT_EQ("DeletedItems", records[1].m_strSourceVolume);
    EXPECT_EQ(2, records[1].m_nIndex);
    EXPECT_EQ(2, m_callback->Counter());

    // Deleted items the scanner reports go to the deleted-items collect file, not down the chain.
    auto ptrHandler = std::dynamic_pointer_cast<CConsumerOutputHandler>(handlers[0]);
    ASSERT_TRUE(ptrHandler);
    ASSERT_TRUE(ptrHandler->GetDeletedItemConsumer());
    auto ptrGone = std::make_shared<CItem>(CBagPtr(), m_home.Path() + "/gone file");
    ASSERT_FALSE(ptrHandler->OnDeletedItem(ptrGone).IsError());
    auto ptrFile = std::dynamic_pointer_cast<CFlatCollectFile>(records[1].m_ptrCollectConsumer);
    ASSERT_TRUE(ptrFile);
    // The file is closed before it is read, so that a line still held in a buffer reaches the disk
    // first.
    ASSERT_FALSE(ptrFile->Close().IsError());
    EXPECT_EQ(std::vector<std::string>{"??d" + m_home.Path() + "/gone file"}, ReadLines(ptrFile->GetFileName()));
}

TEST_F(CallbackThreadHandlerTest, FailedAncestorWriterLeavesNoGroup)
{
    m_callback->failAncestors = true;
    CZuError error;
    EXPECT_FALSE(Handler(&error));
    EXPECT_TRUE(error.IsError());
    EXPECT_TRUE(m_callback->Records().empty());
    // The group had already taken number 1 when its ancestor writer failed. The number is not
    // given back, although no record was added.
    EXPECT_EQ(1, m_callback->Counter());
}

TEST_F(CallbackThreadHandlerTest, ShortChainHasOnlyTheVolumeLinks)
{
    id::idHadoopScan.Write(*m_callback->Bag(), false);
    id::idMultiStreamExtentBackup.Write(*m_callback->Bag(), true);
    id::idExtentBackupFileSize.Write(*m_callback->Bag(), uint64_t(1) << 20);
    id::idFollowSymLink.Write(*m_callback->Bag(), true);
    id::idBackupAfterDate.Write(*m_callback->Bag(), uint64_t(1600000000));
    std::shared_ptr<COutputHandler> ptrHandler = Handler();
    ASSERT_TRUE(ptrHandler);
    // The comparison covers order as well as content. Following links and the date limit are
    // switched on above, yet neither adds a link of its own here; the dir-change link stays last.
    EXPECT_EQ((std::vector<std::type_index>{typeid(CSkipFSConsumer), typeid(CRawDeviceConsumer), typeid(CExtentLevelBackupConsumer),
                                            typeid(CDirChangeCollectItemConsumer)}),
              LinksOf(std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrHandler)->GetItemConsumer()));
}
