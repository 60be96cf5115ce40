/*
 * Creates real files with several names and checks where a scan sends them: paths of multi-link
 * files must reach the hard-link collect file and the table on disk, while folders and single-link
 * files go on to the end of the consumer chain. The callback test covers how a job chooses and
 * inserts its link, the threaded scan compares the output with path sets built while the files
 * were made, and the device test runs in a forked child. The tests share one process-wide manager,
 * reached through CHardLinkInterface, so its lifetime across jobs is checked as well.
 */
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CHardLinkInterfaceV1.h"
#include "Scan/Unix/CHardLinkInterfaceV2.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/HCollectLine.h"
#include "hardlinks/HardLinkTestSupport.h"

using namespace hardlinktest;

namespace
{
// The Unix callback with the factory, bag and results folder a job would have given it.
class CTestUnixCallback : public CUnixScanJobCallback
{
public:
    // Fills the inherited members directly and keeps the bag public, so a test can still write
    // options after construction and before it asks for a link.
    CTestUnixCallback(const std::shared_ptr<CFileNameFactory>& ptrFactory, const std::string& strResults)
    {
        m_ptrFileNameFactory = ptrFactory;
        m_strResultsPath = strResults;
        bag = std::make_shared<CBag>();
        EXPECT_FALSE(SetScannerConfigurationBag(bag).IsError());
    }
    CBagPtr bag;
};

class HardLinkScanTest : public CHardLinkFixture
{
protected:
    // Decoded paths of the records of a hard-link collect file, in file order.
    std::vector<std::string> Recorded(const std::string& strFile)
    {
        std::vector<std::string> paths;
        for (const std::string& line : Lines(strFile))
        {
            // A record has six fields with the encoded path last. Other lines, such as the leading
            // "# /", give a different count and are skipped.
            std::vector<std::string> fields;
            parseHCollectLine(line, fields);
            if (fields.size() == 6)
                paths.push_back(decodeFileName(fields[5]));
        }
        return paths;
    }
};

TEST_F(HardLinkScanTest, TheCallbackAddsTheLinkOfTheBagsVersionAndStartsEachJobWithAFreshManager)
{
    CTestChainEnd chain;
    struct Case
    {
        const char* name;
        bool enabled;
        bool unixFactory;
        bool indexV2;
        const char* linkType;  // nullptr: no link
    };
    for (const Case& c : {Case{"off", false, true, true, nullptr}, Case{"other factory", true, false, true, nullptr},
                          Case{"version 1", true, true, false, "V1"}, Case{"version 2", true, true, true, "V2"}})
    {
        // The plain CFileNameFactory stands for a job whose factory is not a Unix one. The feature
        // is enabled in that case, so the factory type alone must keep the link out.
        std::shared_ptr<CFileNameFactory> factory =
            c.unixFactory ? std::shared_ptr<CFileNameFactory>(Factory()) : std::make_shared<CFileNameFactory>(2, results);
        CTestUnixCallback callback(factory, results);
        SXScannerConfigurationBagId::idHardLinkEnable.Write(*callback.bag, c.enabled);
        SXScannerConfigurationBagId::idIndexV2.Write(*callback.bag, c.indexV2);
        // The call takes head by reference and puts a new link in front of it, so each case starts
        // again from the bare end of the chain.
        CItemConsumerPtr head = chain.stop;
        ASSERT_FALSE(callback.CreateAndAddHardLinkConsumer(4, head).IsError()) << c.name;
        if (!c.linkType)
        {
            // Getting no link is still a success: the call returns no error and head stays the
            // very object passed in.
            EXPECT_EQ(CItemConsumerPtr(chain.stop), head) << c.name;
            EXPECT_TRUE(callback.GetHardLinkConsumers().empty()) << c.name;
            continue;
        }
        std::list<std::shared_ptr<CHardLinkInterface>> links = callback.GetHardLinkConsumers();
        ASSERT_EQ(1u, links.size()) << c.name;
        EXPECT_EQ(CItemConsumerPtr(links.front()), head);
        EXPECT_EQ(4, links.front()->GetCollectNumber());
        EXPECT_EQ(CItemConsumerPtr(chain.stop), links.front()->GetNextConsumer());
        // The cast tells the two versions apart; for "V1" it is enough that the link is not a
        // CHardLinkInterfaceV2.
        const bool bV2 = std::dynamic_pointer_cast<CHardLinkInterfaceV2>(head) != nullptr;
        EXPECT_EQ(std::string(c.linkType) == "V2", bV2) << c.name;
    }
    EXPECT_TRUE(log.Has(3, "Hard-link is not enabled"));
    EXPECT_TRUE(log.Has(-1, "Unsupported name factory. Hard Link can't be supported."));

    // A factory that is not a Unix factory turns the feature off for the rest of the job.
    CTestUnixCallback other(std::make_shared<CFileNameFactory>(2, results), results);
    SXScannerConfigurationBagId::idHardLinkEnable.Write(*other.bag, true);
    CItemConsumerPtr head = chain.stop;
    ASSERT_FALSE(other.CreateAndAddHardLinkConsumer(1, head).IsError());
    // Starts as true so that the check below cannot pass on a variable nobody wrote.
    bool bEnabled = true;
    SXScannerConfigurationBagId::idHardLinkEnable.TryRead(*other.bag, bEnabled);
    EXPECT_FALSE(bEnabled);

    // A second job in the same process: its first link drops the first job's manager.
    ASSERT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
    CTestUnixCallback first(Factory(), results);
    SXScannerConfigurationBagId::idHardLinkEnable.Write(*first.bag, true);
    SXScannerConfigurationBagId::idIndexV2.Write(*first.bag, true);
    MakeFile(Data("a"), "abcd", {Data("b")});
    head = chain.stop;
    ASSERT_FALSE(first.CreateAndAddHardLinkConsumer(1, head).IsError());
    ASSERT_FALSE(head->Process(WalkItem(Data("a"))).IsError());
    // Holding this pointer keeps the first manager alive, so the later manager cannot get the same
    // address and the EXPECT_NE below is meaningful.
    std::shared_ptr<HardLinkManagerV2> earlier = CHardLinkInterface::GetHardLinkManager();
    ASSERT_TRUE(earlier && earlier->HoldsRecords());
    // Head goes back to the end link; otherwise the second volume's link would be stacked on the
    // first one.
    head = chain.stop;
    ASSERT_FALSE(first.CreateAndAddHardLinkConsumer(2, head).IsError());  // a further volume of the same job
    EXPECT_EQ(earlier, CHardLinkInterface::GetHardLinkManager());

    CTestUnixCallback second(Factory(), results);
    SXScannerConfigurationBagId::idHardLinkEnable.Write(*second.bag, true);
    SXScannerConfigurationBagId::idIndexV2.Write(*second.bag, true);
    // Asked before the second job has a link, the total must be zero although the first job
    // recorded a file.
    EXPECT_EQ(0u, second.GetHardLinkTotalSize());
    head = chain.stop;
    ASSERT_FALSE(second.CreateAndAddHardLinkConsumer(1, head).IsError());
    std::shared_ptr<HardLinkManagerV2> fresh = CHardLinkInterface::GetHardLinkManager();
    ASSERT_TRUE(fresh);
    EXPECT_NE(earlier, fresh);
    EXPECT_FALSE(fresh->HoldsRecords());
}

// Many threads walk folders (one work unit each) whose files have two or three links each, beside single-link files.
TEST_F(HardLinkScanTest, AScanWithManyThreadsRecordsEveryPathOfEveryMultiLinkFileOnce)
{
    // multi collects the paths expected as hard-link records, ordinary those expected at the end
    // of the chain. The loops give 12 * 25 * 2 + 12 * 9 = 708 multi paths and 12 + 300 = 312
    // ordinary ones.
    std::set<std::string> multi;
    std::set<std::string> ordinary;
    std::vector<std::string> units;
    for (int folder = 0; folder < 12; ++folder)
    {
        const std::string strFolder = Data("f" + std::to_string(folder));
        // Folders often have a link count above one themselves, yet they must travel the ordinary
        // way.
        ordinary.insert(strFolder);
        units.push_back(strFolder);
        for (int file = 0; file < 25; ++file)
        {
            const std::string strName = strFolder + "/m" + std::to_string(file);
            // The second name of each file lies in another folder, some names hold a line feed.
            const std::string strOther = Data("f" + std::to_string((folder + 1) % 12) + "/l" + std::to_string(folder) +
                                              (file % 5 == 0 ? "\nx" : "_") + std::to_string(file));
            // The name carries the number of the folder it came from, which keeps it unique:
            // folder 11, file 6 gives "f0/l11_6", and file 5 gives "f0/l11", a line feed and "x5".
            std::vector<std::string> links{strOther};
            if (file % 3 == 0)
                links.push_back(strFolder + "/third" + std::to_string(file));
            // The size equals the file number, so file 0 also covers an empty file with several
            // names.
            MakeFile(strName, std::string(size_t(file), 'd'), links);
            multi.insert(strName);
            multi.insert(links.begin(), links.end());
            const std::string strSingle = strFolder + "/s" + std::to_string(file);
            MakeFile(strSingle);
            ordinary.insert(strSingle);
        }
    }

    CTestChainEnd chain;
    consumertest::CConsumerScanCallback scan;
    scan.head = std::make_shared<CHardLinkInterfaceV2>(results, Factory(1), 1, chain.stop);
    ASSERT_FALSE(scan.Scan(units, 8).IsError());

    const std::vector<std::string> recorded = Recorded(Result("HCollectTot1.qdf"));
    // The vector's size reveals a path recorded twice, which the set comparison on the next line
    // would hide; the set reveals a missing or foreign path.
    EXPECT_EQ(multi.size(), recorded.size());
    EXPECT_EQ(multi, std::set<std::string>(recorded.begin(), recorded.end()));
    EXPECT_EQ("# /", Lines(Result("HCollectTot1.qdf")).front());
    // Paths of multi-link files are also handed to the dirChange consumer, once each, and must not
    // show up at the stop consumer.
    EXPECT_EQ(multi, chain.dirChange->Paths());
    EXPECT_EQ(multi.size(), chain.dirChange->Count());
    EXPECT_EQ(ordinary, chain.stop->received.Paths());
    EXPECT_EQ(0u, chain.collect->Count());

    // Every path is a row of the table, with its file's device and inode.
    CHardLinkInterface::GetHardLinkManager()->Cleanup();
    HardLinksTable table;
    ASSERT_EQ(0, table.setDirectory(results, true, "hardLinks"));
    size_t rows = 0;
    for (const std::string& path : multi)
    {
        const struct stat status = StatOf(path);
        std::string found, guid;
        int64_t ctime = 0;
        std::set<std::string> names;
        // A result of 1 means a row was found. searchNext then walks the remaining rows of the
        // same device and inode until it returns something else.
        if (table.searchFirst(status.st_dev, status.st_ino, found, ctime, guid) == 1)
        {
            names.insert(found);
            while (table.searchNext(found, ctime) == 1)
                names.insert(found);
        }
        EXPECT_EQ(1u, names.count(path)) << path;
        // The link count from the file system is the independent check: "m1" must give two names
        // and "m3" three, whichever of its names started the lookup.
        EXPECT_EQ(size_t(status.st_nlink), names.size()) << path;
        ++rows;
    }
    EXPECT_EQ(multi.size(), rows);
}

// Two file systems in one walk whose files carry equal inode numbers: their records stay apart.
TEST_F(HardLinkScanTest, EqualInodeNumbersOnTwoDevicesStayTwoFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    // The mounts happen in a child so that the test process keeps its own mount namespace. The
    // child leaves through _exit, which runs no destructors or exit handlers of the parent's
    // copied state. Codes 77 and 78 become skips; any other nonzero code fails the test and tells
    // which step went wrong.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        // A private mount namespace with two fresh tmpfs: their first files get the same inode number.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        for (const char* name : {"one", "two"})
        {
            const std::string strMount = Data(name);
            std::filesystem::create_directories(strMount);
            if (mount("tmpfs", strMount.c_str(), "tmpfs", 0, "size=1m") != 0)
                _exit(77);
            CTempAgentHome::WriteFile(strMount + "/file", std::string(name));
            // The second name gives both files a link count of two, as a real multi-link file has.
            if (link((strMount + "/file").c_str(), (strMount + "/link").c_str()) != 0)
                _exit(3);
        }
        struct stat one, two;
        if (lstat(Data("one/file").c_str(), &one) != 0 || lstat(Data("two/file").c_str(), &two) != 0)
            _exit(4);
        // The test says something only if the inodes are equal and the devices differ, so any
        // other outcome ends as a skip.
        if (one.st_ino != two.st_ino || one.st_dev == two.st_dev)
            _exit(78);
        CTestManager manager;
        if (HardLinkManager::EnableHardLinkFeature().IsError() || manager.initHardLinkManager(results, "CollectInc").IsError())
            _exit(7);
        // The order mixes the devices: a grouping by inode alone would put all four records into
        // one group.
        for (const char* path : {"one/file", "two/file", "two/link", "one/link"})
            manager.InsertEntryInHCollectFile(1, Data(path), "", StatOf(Data(path)));
        manager.Cleanup();
        HLGroupsMap_t groups;
        manager.collectFile(1, HCOLLECT_READ)->GetHLGroupsMap(groups);
        if (groups.size() != 2)
            _exit(5);
        // Two groups could still be split wrongly, so each must hold two records and its first
        // record must carry the device of the group's key.
        for (const auto& group : groups)
            if (group.second.size() != 2 || group.second[0].dev != group.first.dev)
                _exit(6);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child killed by a signal has no exit code to read, so that case fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "tmpfs mounts are not allowed here";
    if (WEXITSTATUS(status) == 78)
        GTEST_SKIP() << "the two tmpfs did not give equal inode numbers";
    EXPECT_EQ(0, WEXITSTATUS(status));
}
}  // namespace
