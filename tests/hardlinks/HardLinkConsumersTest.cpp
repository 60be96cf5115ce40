/*
 * Sends items through the hard-link consumers CHardLinkInterfaceV1 and CHardLinkInterfaceV2 and
 * checks which of them are recorded in the hard-link collect file and which go on down the chain.
 * A version 2 link decides before the chain: a file with several links goes to the evaluators of
 * the end link and is recorded without reaching the next consumer. A version 1 link passes the
 * item down first and records it afterwards if it came back selected. Both register through one
 * manager that outlives the links, so a test that needs a fresh job calls ResetHardLinkManager
 * between its links.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CHardLinkInterfaceV1.h"
#include "Scan/Unix/CHardLinkInterfaceV2.h"
#include "Scan/Unix/HCollectLine.h"
#include "hardlinks/HardLinkTestSupport.h"

using namespace hardlinktest;

namespace
{
// Marks the items of a predicate selected, records every item and ends the chain.
class CSelectLink : public CItemConsumer
{
public:
    explicit CSelectLink(std::function<bool(const CItemPtr&)> predicate) : m_predicate(std::move(predicate)) {}
    CZuError Process(const CItemPtr& ptrItem) override
    {
        // The item is marked inside the nested Process call, so a version 1 link finds it selected
        // when that call returns.
        if (m_predicate(ptrItem))
            ptrItem->setSelected();
        return received.Process(ptrItem);
    }
    consumertest::CRecordingConsumer received;

private:
    std::function<bool(const CItemPtr&)> m_predicate;
};

class HardLinkConsumersTest : public CHardLinkFixture
{
protected:
    // "multi" and "multi2" are two names of one 3-byte file, so both show a link count of 2, while
    // "single" shows 1.
    HardLinkConsumersTest()
    {
        MakeFile(Data("single"));
        MakeFile(Data("multi"), "abc", {Data("multi2")});
        std::filesystem::create_directories(Data("dir/sub"));
    }
    std::shared_ptr<CHardLinkInterfaceV2> V2(const CTestChainEnd& chain, int n = 1)
    {
        // The number n ends up in the name of the collect file: 2 writes HCollectInc2.qdf. The end
        // link passed as the last argument is where the consumer finds its evaluators.
        return std::make_shared<CHardLinkInterfaceV2>(results, Factory(), n, chain.stop);
    }
    // Decoded paths of the records of a hard-link collect file.
    std::vector<std::string> Recorded(int n = 1, const std::string& strBase = "CollectInc")
    {
        std::vector<std::string> paths;
        for (const std::string& line : Lines(Result("H" + strBase + std::to_string(n) + ".qdf")))
        {
            // The header line "# /" does not give six fields and drops out here. In a record the
            // path is the sixth field, in encoded form.
            std::vector<std::string> fields;
            parseHCollectLine(line, fields);
            if (fields.size() == 6)
                paths.push_back(decodeFileName(fields[5]));
        }
        return paths;
    }
};

TEST_F(HardLinkConsumersTest, VersionTwoTakesFilesWithSeveralLinksOffTheOrdinaryRoad)
{
    const std::string strLong = "/" + std::string(1021, 'l') + "x";  // 1023 bytes
    struct Case
    {
        std::string name;
        CItemPtr item;
        // Written into the item's bag before Process. A qualified file with one link is then
        // neither recorded nor forwarded; with two links the flag changes nothing.
        bool postProcessQualified;
        bool hardLinkRoad;
        bool forwarded;
    };
    // Both long paths bring the status of "multi", so their link count is 2 and the length alone
    // decides: 1 + 1021 + 1 = 1023 bytes is recorded, one byte more goes down the chain. Neither
    // path has to exist, because a walk item is judged by the status it carries.
    const std::vector<Case> cases = {
        {"folder", WalkItem(Data("dir")), false, false, true},
        {"one link", WalkItem(Data("single")), false, false, true},
        {"one link, qualified", WalkItem(Data("single")), true, false, false},
        {"two links", WalkItem(Data("multi")), false, true, false},
        {"two links, qualified", WalkItem(Data("multi2")), true, true, false},
        {"1023 bytes", std::make_shared<CFindFirstItem>(CBagPtr(), strLong, StatOf(Data("multi"))), false, true, false},
        {"1024 bytes", std::make_shared<CFindFirstItem>(CBagPtr(), strLong + "y", StatOf(Data("multi"))), false, false, true},
    };
    for (const Case& c : cases)
    {
        // Without the reset the manager of the case before would live on, together with its
        // collect file in a folder that is removed next.
        CHardLinkInterface::ResetHardLinkManager();
        std::filesystem::remove_all(results);
        std::filesystem::create_directories(results);
        CTestChainEnd chain;
        std::shared_ptr<CHardLinkInterfaceV2> link = V2(chain);
        if (c.postProcessQualified)
            SXScannerConfigurationBagId::idItemPostProcessQualified.Write(*c.item->GetItemBag(), true);
        ASSERT_FALSE(link->Process(c.item).IsError()) << c.name;
        const std::string& path = c.item->GetLocalFullyQualifiedItemName();
        EXPECT_EQ(c.forwarded, chain.stop->received.Paths().count(path) == 1) << c.name;
        EXPECT_EQ(c.hardLinkRoad, Recorded() == std::vector<std::string>{path}) << c.name;
        EXPECT_EQ(c.hardLinkRoad, chain.dirChange->Paths() == std::set<std::string>{path}) << c.name;
        EXPECT_EQ(c.hardLinkRoad, chain.ancestors->Paths() == std::set<std::string>{path}) << c.name;
        EXPECT_EQ(c.hardLinkRoad, c.item->isSelected()) << c.name;
        // Zero for the recorded files as well: they go to HCollectInc1.qdf instead of the end
        // link's ordinary collect consumer.
        EXPECT_EQ(0u, chain.collect->Count()) << c.name;
    }
    EXPECT_TRUE(log.Has(3, "Hard-link V2 is enabled"));
    EXPECT_TRUE(log.Has(3, "hlink=2 for file '" + Data("multi") + "' (1)"));
}

TEST_F(HardLinkConsumersTest, VersionTwoAsksTheEndLinksEvaluators)
{
    struct Case
    {
        bool dirChangeAccepts;
        bool backupSelects;
        bool recorded;
        bool dirChange;
    };
    // Both evaluators must agree. If the directory-change consumer refuses, a selecting backup
    // does not help. If it accepts and the backup does not select, it has taken the item (count
    // 1), yet there is no record, no ancestor entry and no selection.
    for (const Case& c : {Case{false, true, false, false}, Case{true, false, false, true}, Case{true, true, true, true}})
    {
        CHardLinkInterface::ResetHardLinkManager();
        std::filesystem::remove(Result("HCollectInc1.qdf"));
        CTestChainEnd chain(c.dirChangeAccepts, c.backupSelects);
        CItemPtr item = WalkItem(Data("multi"));
        ASSERT_FALSE(V2(chain)->Process(item).IsError());
        EXPECT_EQ(c.recorded, !Recorded().empty());
        EXPECT_EQ(c.recorded, item->isSelected());
        EXPECT_EQ(c.recorded, chain.ancestors->Count() == 1);
        EXPECT_EQ(c.dirChange, chain.dirChange->Count() == 1);
        // A refused file does not fall back to the ordinary road; it ends here, without an error.
        EXPECT_EQ(0u, chain.stop->received.Count());
        std::shared_ptr<HardLinkManagerV2> manager = CHardLinkInterface::GetHardLinkManager();
        ASSERT_TRUE(manager);
        // The manager exists after a refusal too, so its presence alone does not mean that there
        // are records.
        EXPECT_EQ(c.recorded, manager->HoldsRecords());
    }
}

TEST_F(HardLinkConsumersTest, WithoutAnEndLinkEveryFileTakesTheOrdinaryRoadForTheRestOfTheJob)
{
    // A bare recorder offers no evaluators, so the search for a directory-change consumer behind
    // this link finds nothing.
    std::shared_ptr<consumertest::CRecordingConsumer> plain = std::make_shared<consumertest::CRecordingConsumer>();
    std::shared_ptr<CHardLinkInterfaceV2> first = std::make_shared<CHardLinkInterfaceV2>(results, Factory(), 1, plain);
    CTestChainEnd chain;
    std::shared_ptr<CHardLinkInterfaceV2> second = V2(chain, 2);

    EXPECT_FALSE(first->Process(WalkItem(Data("multi"))).IsError());
    EXPECT_FALSE(first->Process(WalkItem(Data("multi2"))).IsError());
    // The second link has a complete end link of its own. The failed search of the first is
    // remembered for the whole job, though, so this file is forwarded as well.
    EXPECT_FALSE(second->Process(WalkItem(Data("multi"))).IsError());
    EXPECT_EQ((std::set<std::string>{Data("multi"), Data("multi2")}), plain->Paths());
    EXPECT_EQ(std::set<std::string>{Data("multi")}, chain.stop->received.Paths());
    // One message for three files shows that the search ran once.
    EXPECT_EQ(1u, log.Count("Unable find instance of CDirChangeCollectItemConsumer", -1));
    EXPECT_FALSE(Exists(Result("HCollectInc1.qdf")));
    EXPECT_FALSE(Exists(Result("HCollectInc2.qdf")));

    // The next job looks again.
    CHardLinkInterface::ResetHardLinkManager();
    CTestChainEnd next;
    EXPECT_FALSE(V2(next, 2)->Process(WalkItem(Data("multi"))).IsError());
    EXPECT_EQ(std::vector<std::string>{Data("multi")}, Recorded(2));
}

TEST_F(HardLinkConsumersTest, RegistrationFailures)
{
    CTestChainEnd chain;
    std::shared_ptr<CHardLinkInterfaceV2> link = V2(chain);

    // An item that is not a walk item is examined with lstat: a vanished path fails.
    std::shared_ptr<CItem> gone = std::make_shared<CItem>(CBagPtr(), Data("gone"));
    // The status of "multi" brings a link count of 2, which puts the item on the hard-link road
    // although its path does not exist.
    gone->SetStatData(StatOf(Data("multi")));
    CZuError error = link->Process(gone);
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOENT)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("stat() call failed for '" + Data("gone") + "'"));
    // The path is examined before the evaluators are asked, so they never see the vanished item.
    EXPECT_EQ(0u, chain.dirChange->Count());

    // The manager refuses a path: error 1627 for it, the next one is recorded as usual.
    std::filesystem::create_directories(Result("hardLinks.dat"));
    error = link->Process(WalkItem(Data("multi")));
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to insert a record into HardLinkTable file."));
    EXPECT_TRUE(log.HasPart(-1, "HardLinkManagerBaseException Handled: Could not insert entry"));
    std::filesystem::remove(Result("hardLinks.dat"));
    // The same link carries on: with the folder out of the way the table can be made at this
    // attempt, and the refused "multi" has left no record behind.
    EXPECT_FALSE(link->Process(WalkItem(Data("multi2"))).IsError());
    EXPECT_EQ(std::vector<std::string>{Data("multi2")}, Recorded());
}

// A version-2 link takes a file off its collect file: when the process's hard-link switch is
// turned off behind it, the manager records nothing, and the file must not end in success.
TEST_F(HardLinkConsumersTest, VersionTwoFailsAFileTheSwitchedOffManagerDidNotRecord)
{
    CTestChainEnd chain;
    std::shared_ptr<CHardLinkInterfaceV2> link = V2(chain);
    // Building a version 2 link turns the switch on, so switching it off has to follow V2(chain)
    // to have an effect.
    HardLinkManager::DisableHardLinkFeature();
    CZuError error = link->Process(WalkItem(Data("multi")));
    ASSERT_TRUE(error.IsError()) << "a file left its collect file unrecorded";
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find(Data("multi"))) << error.AsString();
    EXPECT_FALSE(Exists(Result("HCollectInc1.qdf")));
    // The file was not forwarded either, so a success from Process would have hidden that it is
    // recorded nowhere.
    EXPECT_EQ(0u, chain.stop->received.Count());
}

TEST_F(HardLinkConsumersTest, AnItemThatIsNoWalkItemIsRecordedWithItsOwnLinkStatus)
{
    ASSERT_EQ(0, symlink("multi", Data("sym").c_str()));
    // With flags 0 linkat does not follow the symlink, so "sym2" is a second name of the symlink
    // itself, whose link count becomes 2. The file it points to also has a count of 2, so a
    // wrongly followed link would show in the record's status, not in the road taken.
    ASSERT_EQ(0, linkat(AT_FDCWD, Data("sym").c_str(), AT_FDCWD, Data("sym2").c_str(), 0));
    CTestChainEnd chain;
    std::shared_ptr<CItem> item = std::make_shared<CItem>(CBagPtr(), Data("sym"));
    item->SetStatData(StatOf(Data("sym")));
    ASSERT_FALSE(V2(chain)->Process(item).IsError());
    EXPECT_EQ((std::vector<std::string>{"# /", Record(Data("sym"), StatOf(Data("sym")))}), Lines(Result("HCollectInc1.qdf")));
}

TEST_F(HardLinkConsumersTest, VersionOneRecordsSelectedFilesWithSeveralLinksAfterTheChain)
{
    // Unlike version 2, a version 1 link does not turn the switch on; it depends on this setting,
    // which has to be in place before the switch is first read.
    ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "HLINK", "Y"));
    std::shared_ptr<CSelectLink> select = std::make_shared<CSelectLink>(
        [&](const CItemPtr& item) { return item->GetLocalFullyQualifiedItemName() != Data("multi2"); });
    std::shared_ptr<CHardLinkInterfaceV1> link = std::make_shared<CHardLinkInterfaceV1>(results, Factory(1), 3, select);
    // All four items reach the chain, but one is recorded: "dir" is a folder, "single" has one
    // link and "multi2" comes back unselected.
    for (const char* name : {"dir", "single", "multi", "multi2"})
        ASSERT_FALSE(link->Process(WalkItem(Data(name))).IsError()) << name;
    EXPECT_EQ(4u, select->received.Count());
    EXPECT_EQ(std::vector<std::string>{Data("multi")}, Recorded(3, "CollectTot"));
    EXPECT_TRUE(log.Has(3, "Hard-link V1 is enabled"));
}

TEST_F(HardLinkConsumersTest, VersionOneRecordsNothingWhileTheSwitchIsOffAndPassesErrorsOn)
{
    std::shared_ptr<CSelectLink> select = std::make_shared<CSelectLink>([](const CItemPtr&) { return true; });
    std::shared_ptr<CHardLinkInterfaceV1> link = std::make_shared<CHardLinkInterfaceV1>(results, Factory(), 1, select);
    EXPECT_FALSE(link->Process(WalkItem(Data("multi"))).IsError());
    EXPECT_FALSE(Exists(Result("HCollectInc1.qdf")));
    // The manager is created even with the switch off; it just stays without records.
    ASSERT_TRUE(CHardLinkInterface::GetHardLinkManager());
    EXPECT_FALSE(CHardLinkInterface::GetHardLinkManager()->HoldsRecords());

    // An error of the chain below is returned and nothing is recorded.
    ASSERT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
    // The stop link only fills the constructor argument: SetNextConsumer puts the failing consumer
    // in its place before the item is processed.
    std::shared_ptr<CHardLinkInterfaceV1> failing =
        std::make_shared<CHardLinkInterfaceV1>(results, Factory(), 1, std::make_shared<CStopLink>(nullptr));
    // Selected beforehand, with two links and the switch on, the item meets the conditions for a
    // record, so the error alone keeps it out.
    CItemPtr item = WalkItem(Data("multi"));
    item->setSelected();
    class CFailing : public CItemConsumer
    {
    public:
        CZuError Process(const CItemPtr&) override { return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "below"); }
    };
    failing->SetNextConsumer(std::make_shared<CFailing>());
    CZuError error = failing->Process(item);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kAccessDenied));
    EXPECT_FALSE(Exists(Result("HCollectInc1.qdf")));
}

TEST_F(HardLinkConsumersTest, TheFirstLinkOfAJobFixesTheManagersFolderBaseNameAndFlag)
{
    CTestChainEnd one;
    CTestChainEnd two;
    std::filesystem::create_directories(Data("elsewhere"));
    // Building this link creates the manager, although the link never processes an item. It brings
    // the folder and the base name CollectTot, and as a version 2 link it also turns the switch on
    // for the version 1 link that follows.
    std::shared_ptr<CHardLinkInterfaceV2> first = std::make_shared<CHardLinkInterfaceV2>(results, Factory(1), 1, one.stop);
    std::shared_ptr<CHardLinkInterfaceV1> second =
        std::make_shared<CHardLinkInterfaceV1>(Data("elsewhere"), Factory(2), 2, two.stop);
    ASSERT_FALSE(second->OpenHardLinkTable().IsError());
    // Registers directly, without chain or selection. The record lands in HCollectTot2.qdf of the
    // results folder: folder and base name come from the first link, the number 2 from the second.
    ASSERT_FALSE(second->registerWithHLTable(WalkItem(Data("multi2"))).IsError());
    EXPECT_EQ(std::vector<std::string>{Data("multi2")}, Recorded(2, "CollectTot"));
    EXPECT_EQ(1u, log.Count("will create Hard-Link Manager object"));
}
}  // namespace
