/*
 * Drives HardLinkManager without any consumer and checks what it leaves on disk and in memory.
 * With the switch on, InsertEntryInHCollectFile first puts a row into the table "hardLinks",
 * searched by device and inode, and then appends a record to the collect file of the given number.
 * The table and the collect files open at first use and are kept until Cleanup, after which they
 * open again. The switch belongs to the process and is read once from the agent setting, so a test
 * sets or enables it before its first insertion. The remaining tests cover copying files, taking
 * over another manager and deleting the table.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/Unix/HardLinkManagerBaseException.h"
#include "hardlinks/HardLinkTestSupport.h"
#include "support/ChildProcess.h"

using namespace hardlinktest;

namespace
{
class HardLinkManagerTest : public CHardLinkFixture
{
protected:
    // The switch stays as the fixture leaves it, which is off, so a test that wants records turns
    // it on itself. "a" and "b" are two names of one 5-byte file, so a recorded path adds 5 to the
    // byte count.
    HardLinkManagerTest()
    {
        EXPECT_FALSE(manager.initHardLinkManager(results, "CollectInc").IsError());
        MakeFile(Data("a"), "12345", {Data("b")});
    }
    // The rows of a file in the table: (path, change time) in insertion order.
    std::vector<std::pair<std::string, int64_t>> Rows(const struct stat& status)
    {
        std::vector<std::pair<std::string, int64_t>> rows;
        HardLinksTable table;
        // Opens the table through an object of its own, apart from the manager's, so a caller runs
        // Cleanup first to make the manager release it.
        EXPECT_EQ(0, table.setDirectory(results, true, "hardLinks"));
        std::string path, guid;
        int64_t ctime = 0;
        // A result of 1 means that a row was found. Any other result ends the search, so an
        // unrecorded file gives an empty list.
        if (table.searchFirst(status.st_dev, status.st_ino, path, ctime, guid) == 1)
        {
            EXPECT_EQ("", guid);
            rows.emplace_back(path, ctime);
            while (table.searchNext(path, ctime) == 1)
                rows.emplace_back(path, ctime);
        }
        return rows;
    }

    // Constructed after the CHardLinkFixture base and destroyed before it, so the base is complete
    // while the manager exists.
    CTestManager manager;
};

TEST_F(HardLinkManagerTest, TheSwitchFollowsTheAgentSettingUntilEnabled)
{
    struct Case
    {
        const char* value;  // nullptr: setting absent
        bool enabled;
    };
    // An unknown word such as "x" counts as off, just like an absent setting.
    for (const Case& c : {Case{nullptr, false}, Case{"x", false}, Case{"no", false}, Case{"yes", true}, Case{"Y", true}})
    {
        // Forgets the value read before; otherwise the answer of the first case would hold for the
        // remaining ones.
        CTestManager::ResetSwitch();
        if (c.value)
            ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "HLINK", c.value));
        else
            QDPlatformInfo().deleteValue("FileSystemAgent", "HLINK");
        EXPECT_EQ(c.enabled, HardLinkManager::HardLinkFeatureSupported()) << (c.value ? c.value : "absent");
    }
    // Read once: a later change of the setting is not seen; enabling wins over it.
    CTestManager::ResetSwitch();
    ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "HLINK", "N"));
    EXPECT_FALSE(HardLinkManager::HardLinkFeatureSupported());
    EXPECT_TRUE(log.Has(2, "HardLink Backup And Restore Disabled by Registry Key"));
    ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "HLINK", "Y"));
    EXPECT_FALSE(HardLinkManager::HardLinkFeatureSupported());
    ASSERT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
    EXPECT_TRUE(HardLinkManager::HardLinkFeatureSupported());
    // Switching off in code wins over the setting too, which still says "Y" here.
    HardLinkManager::DisableHardLinkFeature();
    EXPECT_FALSE(HardLinkManager::HardLinkFeatureSupported());
}

TEST_F(HardLinkManagerTest, NothingIsRecordedWhileTheSwitchIsOff)
{
    // False means "not recorded" and is no failure; a failure is thrown as
    // HardLinkManagerBaseException. A caller that relies on the record has to check the result.
    EXPECT_FALSE(manager.InsertEntryInHCollectFile(1, Data("a"), "", StatOf(Data("a"))));
    EXPECT_FALSE(Exists(Result("HCollectInc1.qdf")));
    EXPECT_FALSE(Exists(Result("hardLinks.dat")));
    EXPECT_FALSE(manager.HoldsRecords());
}

TEST_F(HardLinkManagerTest, EveryPathGoesToTheTableAndToTheHardLinkCollectFileOfItsNumber)
{
    ASSERT_EQ(0, QDPlatformInfo().setString("FileSystemAgent", "HLINK", "Y"));
    // Table files of an earlier job: removed at the first recording, "hardLinks" left empty.
    CTempAgentHome::WriteFile(Result("hardLinks.dat"), "stale");
    CTempAgentHome::WriteFile(Result("hardLinks.idx"), "stale");
    CTempAgentHome::WriteFile(Result("hardLinks"), "stale");
    // The line feed would end the record early if the path were written as it is, so this name
    // needs the encoding that decodeFileName undoes.
    const std::string strOdd = Data("new\nline |%#");
    ASSERT_EQ(0, link(Data("a").c_str(), strOdd.c_str()));
    // Read after link(), which changes the change time and the link count of the file. A status
    // taken earlier would not match the records and rows compared below.
    const struct stat status = StatOf(Data("a"));

    EXPECT_TRUE(manager.InsertEntryInHCollectFile(2, Data("a"), "", StatOf(Data("a"))));
    HardLinksTablePtr first = manager.Table();
    EXPECT_TRUE(manager.InsertEntryInHCollectFile(2, strOdd, "", StatOf(strOdd)));
    EXPECT_TRUE(manager.InsertEntryInHCollectFile(5, Data("b"), "", StatOf(Data("b"))));
    EXPECT_EQ(first, manager.Table());
    // Three insertions into two collect files share one table, opened once.
    EXPECT_EQ(1u, log.Count("open HLTable for"));

    EXPECT_FALSE(Exists(Result("hardLinks.idx")));
    EXPECT_EQ("", CTempAgentHome::ReadFile(Result("hardLinks")));
    // The header is written when the file is started, not per record: two insertions give three
    // lines.
    EXPECT_EQ((std::vector<std::string>{"# /", Record(Data("a"), status), Record(strOdd, status)}),
              Lines(Result("HCollectInc2.qdf")));
    EXPECT_EQ((std::vector<std::string>{"# /", Record(Data("b"), status)}), Lines(Result("HCollectInc5.qdf")));
    EXPECT_EQ((std::set<unsigned int>{2, 5}), manager.Numbers());
    // The size is added per path, not per file: 3 paths x 5 bytes = 15, although all three name
    // the same inode.
    EXPECT_EQ(15u, manager.Bytes());

    // Releases the table so that Rows can open it. All three paths are in it, whichever collect
    // file took their record.
    manager.Cleanup();
    EXPECT_EQ((std::vector<std::pair<std::string, int64_t>>{{Data("a"), status.st_ctime},
                                                            {strOdd, status.st_ctime},
                                                            {Data("b"), status.st_ctime}}),
              Rows(status));

    // The record with the line feed reads back as one record, its path unchanged.
    HLGroupsMap_t groups;
    manager.collectFile(2, HCOLLECT_READ)->GetHLGroupsMap(groups);
    ASSERT_EQ(1u, groups.size());
    // Groups are formed within one collect file: "b" has the same inode but was recorded under
    // number 5, so two paths remain here.
    ASSERT_EQ(2u, groups.begin()->second.size());
    EXPECT_EQ(strOdd, decodeFileName(groups.begin()->second[1].path));
}

TEST_F(HardLinkManagerTest, PhonyPathsEmptyFilesAndLateChangeTimes)
{
    ASSERT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
    struct stat status = StatOf(Data("a"));
    EXPECT_EQ("/__QDHardLink@-@-Files__/12_34_56",
              HardLinkManager::GeneratePhonyFileName(Status(12, 34, 56)));
    // A phony path counts as handled (true), yet neither the collect file nor the table is opened
    // for it.
    EXPECT_TRUE(manager.InsertEntryInHCollectFile(1, HardLinkManager::GeneratePhonyFileNameUsingStat(status), "", status));
    EXPECT_FALSE(Exists(Result("HCollectInc1.qdf")));
    EXPECT_FALSE(manager.TableOpened());

    MakeFile(Data("empty"), "", {Data("empty2")});
    EXPECT_TRUE(manager.InsertEntryInHCollectFile(1, Data("empty"), "", StatOf(Data("empty"))));
    // Zero bytes do not mean zero records: the collect file holds the header and the empty file's
    // record.
    EXPECT_EQ(0u, manager.Bytes());
    EXPECT_EQ(2u, Lines(Result("HCollectInc1.qdf")).size());

    // A change time past 2038 keeps all its bits, so the GUID look-up still matches.
    status.st_ctime = int64_t(1) << 33;
    // The value 1 << 33 is 8589934592, whose low 32 bits are all zero. Cut to 32 bits it would be
    // stored as 0, and the look-up below would report a mismatch.
    EXPECT_TRUE(manager.InsertEntryInHCollectFile(1, Data("a"), "", status));
    EXPECT_EQ("", manager.getFileGUID(status.st_dev, status.st_ino, uint64_t(status.st_ctime)));
    EXPECT_FALSE(log.HasPart(-1, "does not match our file"));
    // The look-up returns an empty text here as well, because the GUID was inserted empty. The log
    // message is what tells a mismatched change time from a match.
    EXPECT_EQ("", manager.getFileGUID(status.st_dev, status.st_ino, 5));
    EXPECT_TRUE(log.HasPart(-1, "does not match our file"));
}

TEST_F(HardLinkManagerTest, APathTheTableRefusesIsNotRecorded)
{
    ASSERT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
    // A folder under the name of the table's data file keeps the table from being created.
    std::filesystem::create_directories(Result("hardLinks.dat"));  // the table cannot be made
    try
    {
        manager.InsertEntryInHCollectFile(1, Data("a"), "", StatOf(Data("a")));
        FAIL() << "recorded without a table";
    }
    catch (const HardLinkManagerBaseException& exception)
    {
        EXPECT_STREQ("Could not insert entry in hard link collect file. Must skip entry in ctree table", exception.what());
    }
    // The table comes first: with its row refused, the collect file is not even created, so no
    // record exists without a row.
    EXPECT_FALSE(Exists(Result("HCollectInc1.qdf")));
    EXPECT_FALSE(manager.HoldsRecords());

    // Once the table can be made the next path is recorded as usual.
    std::filesystem::remove(Result("hardLinks.dat"));
    // The failed opening is not remembered; the same manager tries again with the next path.
    EXPECT_TRUE(manager.InsertEntryInHCollectFile(1, Data("b"), "", StatOf(Data("b"))));
    EXPECT_EQ(2u, Lines(Result("HCollectInc1.qdf")).size());
}

TEST_F(HardLinkManagerTest, FilesByNumberAndMode)
{
    ASSERT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
    manager.InsertEntryInHCollectFile(4, Data("a"), "", StatOf(Data("a")));
    std::shared_ptr<HCollectFile> appending = manager.collectFile(4, HCOLLECT_APPEND);
    EXPECT_EQ(appending, manager.collectFile(4, HCOLLECT_APPEND));
    manager.InsertEntryInHCollectFile(4, Data("b"), "", StatOf(Data("b")));
    // Switching to reading sees every record written so far.
    HLGroupsMap_t groups;
    // Asking for the same number in the other mode has to bring the buffered records into view, so
    // both paths appear in the group.
    manager.collectFile(4, HCOLLECT_READ)->GetHLGroupsMap(groups);
    EXPECT_EQ(2u, groups.begin()->second.size());

    // After Cleanup the released entries count as absent: the files open again.
    manager.Cleanup();
    EXPECT_TRUE(manager.InsertEntryInHCollectFile(4, Data("a"), "", StatOf(Data("a"))));
    // The header and three records: reopening appends after the existing lines and writes no
    // second header.
    EXPECT_EQ(4u, Lines(Result("HCollectInc4.qdf")).size());

    std::shared_ptr<HCollectFile> part = manager.tempCollectFile(1, HCOLLECT_APPEND, ".tmp");
    // A temporary file is found by its number, so the other suffix is ignored while this one is
    // open.
    EXPECT_EQ(part, manager.tempCollectFile(1, HCOLLECT_APPEND, ".other"));
    EXPECT_EQ(Result("HCollectInc1.tmp"), part->GetHCollectFileName(0));
    ASSERT_FALSE(manager.closeTempCollectFile(1).IsError());
    // The old object is still held by "part", so its address cannot be used again and the
    // comparison proves that a new object was made.
    EXPECT_NE(part, manager.tempCollectFile(1, HCOLLECT_APPEND, ".tmp"));
}

TEST_F(HardLinkManagerTest, TheProcessWideTableFollowsFolderAndMode)
{
    std::filesystem::create_directories(Data("other"));
    HardLinksTablePtr first = HardLinkManager::getHLTableClass(results.c_str(), false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, HardLinkManager::getHLTableClass(results.c_str(), false));
    HardLinksTablePtr second = HardLinkManager::getHLTableClass(Data("other").c_str(), false);
    ASSERT_TRUE(second);
    // The process keeps one such table. Asking for another folder closes the first, as the log
    // shows, while "first" still holds the object.
    EXPECT_NE(first, second);
    EXPECT_TRUE(log.HasPart(0, "close HLTable for [" + results + "] mode:0"));
    EXPECT_FALSE(HardLinkManager::getHLTableClass(nullptr, false));
    EXPECT_TRUE(log.Has(-1, "Directory is not specified for HardLinksTable"));
    EXPECT_FALSE(HardLinkManager::getHLTableClass(Data("missing").c_str(), true));
    EXPECT_TRUE(log.HasPart(-1, "Failed initialize HardLinksTable ([" + Data("missing") + "],1)"));
}

TEST_F(HardLinkManagerTest, CopyFile)
{
    MakeFile(Data("target"), "old");
    try
    {
        // The last argument allows overwriting. Without it an existing target makes the copy
        // throw, and its old content has to survive.
        copy_file(Data("a"), Data("target"), false);
        FAIL();
    }
    catch (const HardLinkManagerBaseException& exception)
    {
        EXPECT_STREQ("Output file already exists", exception.what());
    }
    EXPECT_EQ("old", CTempAgentHome::ReadFile(Data("target")));
    copy_file(Data("a"), Data("target"), true);
    EXPECT_EQ("12345", CTempAgentHome::ReadFile(Data("target")));
    try
    {
        copy_file(Data("missing"), Data("new"), true);
        FAIL();
    }
    catch (const HardLinkManagerBaseException& exception)
    {
        // Position 0 means that the message begins with this text; the path and the reason follow
        // it.
        EXPECT_EQ(0u, std::string(exception.what()).find("Unable to open input file: ")) << exception.what();
        EXPECT_NE(std::string::npos, std::string(exception.what()).find("does not exist")) << exception.what();
    }
    EXPECT_EQ("", CTempAgentHome::ReadFile(Data("new")));
    // The mask 007 covers the permissions of all other users, none of which may be set.
    EXPECT_EQ(0u, StatOf(Data("new")).st_mode & 007);
    ASSERT_EQ(0, symlink(Data("a").c_str(), Data("link").c_str()));
    // A symlink as the target is refused even when overwriting is allowed.
    EXPECT_THROW(copy_file(Data("target"), Data("link"), true), HardLinkManagerBaseException);
    EXPECT_EQ("12345", CTempAgentHome::ReadFile(Data("a")));
}

// A copy the file system stops (the process's file-size limit, as a full file system would)
// names the target and what the system answered.
TEST_F(HardLinkManagerTest, AFailedCopyWriteNamesTheTargetAndTheSystemsAnswer)
{
    MakeFile(Data("big"), std::string(64 * 1024, 'x'));
    const std::string target = Data("copy");
    // Copies once without a limit, so that a failure in the child can be put down to the limit
    // alone.
    copy_file(Data("big"), target, true);
    ASSERT_EQ(64u * 1024, CTempAgentHome::ReadFile(target).size()) << "the copy itself works";
    // The size limit and the ignored signal hold for a whole process, and a lowered hard limit
    // cannot be raised again without privileges, so they are confined to a child.
    const ChildResult result = RunInChild([&]() -> std::string {
        // By default SIGXFSZ ends the process. Once it is ignored, the write beyond the limit
        // fails with EFBIG, which the copy can report.
        signal(SIGXFSZ, SIG_IGN);
        // The source has 65536 bytes, so the limit of 4096 stops the copy partway.
        struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "setrlimit failed";
        try
        {
            copy_file(Data("big"), target, true);
        }
        catch (const HardLinkManagerBaseException& exception)
        {
            return exception.what();
        }
        return "no exception";
    });
    ASSERT_TRUE(result.finished);
    EXPECT_EQ("Unable to write output file [" + target + "]: " + strerror(EFBIG), result.text);
}

TEST_F(HardLinkManagerTest, TakingOverAnotherManager)
{
    CTestManager other;
    ASSERT_FALSE(other.initHardLinkManager(Data("o"), "CollectTot").IsError());
    other.initGuidHelper(4);
    other.SetPutAllFilesIntoCollect(true);
    // The folder, the base name, the GUID helper and the flag all come from the other manager and
    // replace what this one was initialised with.
    manager += other;
    EXPECT_EQ(Data("o"), manager.Folder());
    EXPECT_EQ("CollectTot", manager.BaseName());
    EXPECT_EQ(4, manager.GuidHelper());
    EXPECT_TRUE(manager.PutAll());
    EXPECT_EQ(0u, manager.Bytes());

    ASSERT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
    ASSERT_FALSE(other.initHardLinkManager(results, "CollectTot").IsError());
    other.InsertEntryInHCollectFile(3, Data("a"), "", StatOf(Data("a")));
    manager += other;
    // This manager had recorded nothing, so the 5 bytes and the number 3 come from the other one.
    EXPECT_EQ(5u, manager.Bytes());
    EXPECT_EQ(std::set<unsigned int>{3}, manager.Numbers());
}

TEST_F(HardLinkManagerTest, DeletingTheTableLeavesAnEmptyMarkerFile)
{
    ASSERT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
    manager.InsertEntryInHCollectFile(1, Data("a"), "", StatOf(Data("a")));
    ASSERT_TRUE(Exists(Result("hardLinks.dat")));
    // Removes the data file and drops the table object, but leaves a file named "hardLinks"
    // behind.
    manager.DeleteCtreeFiles();
    EXPECT_FALSE(Exists(Result("hardLinks.dat")));
    EXPECT_TRUE(Exists(Result("hardLinks")));
    EXPECT_FALSE(manager.Table());
    EXPECT_TRUE(log.Has(2, "+++++++Remving " + Result("hardLinks.idx") + " ++++++++++."));

    // A folder without a table is no error for the caller; the query just logs that it could not
    // be opened.
    manager.QueryCtreeTable(results);
    EXPECT_TRUE(log.HasPart(2, "setDirectory during backup Failed"));
    EXPECT_TRUE(hlDebug(Data("missing")));
    EXPECT_FALSE(hlDebug(results));
}
}  // namespace
