
/*
 * Checks two steps of a Unix job: the one that turns bag keys into extent-level and ACL-only
 * settings, and the one that writes a commit job's container collect file from the previous extent
 * table. The tests prepare the bag and the job folder through the fixture, run a step, then
 * compare the keys, the files or the calls a scripted table has recorded. That table is supplied
 * through a static maker and shares its script with the test, which can change the outcome between
 * calls. The maker and the ACL-only switch outlive a test, so the fixture resets both.
 */
#include <cerrno>
#include "Platform/Storage/CFileExtentTable.h"
#include "Base/FXWin32Error.h"
#include "Platform/Storage/IExtentContainerTable.h"
#include "Scan/IncrementalDirChange.h"
#include "unixjob/TrueUpJobFixture.h"

using namespace unixjob;

namespace
{
// An extent table whose generation writes the given text (partly, when it is to fail midway).
class ScriptedTable : public IExtentContainerTable
{
public:
    // Held by the test and by every table the maker creates, so the recorded calls can still be
    // read after the step has destroyed its table. The defaults describe a generation that
    // succeeds.
    struct Script
    {
        std::vector<std::string> calls;
        std::string text = "container 1\ncontainer 2\n";
        bool write = true;
        bool failInitialize = false;
        bool failMidway = false;
    };
    explicit ScriptedTable(std::shared_ptr<Script> script) : m_script(script) {}
    CZuError Initialize(const std::string& folder, bool readOnly, const std::string& table) override
    {
        // Recorded before the outcome is chosen, so an attempt to open that fails is listed too.
        m_script->calls.push_back("Initialize " + table + (readOnly ? " ro" : " rw") + " in " + folder);
        return m_script->failInitialize ? FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "table broken") : CZuError::Success();
    }
    CZuError GenerateCollectFile(const std::string& path, uint64_t version, bool& generated, bool a, bool b) override
    {
        // Version 77 with the flags true and false is recorded as "Generate 77 1 0".
        m_script->calls.push_back("Generate " + std::to_string(version) + (a ? " 1" : " 0") + (b ? " 1" : " 0"));
        // Cleared first, so that both early returns below answer false.
        generated = false;
        // Success without a file: the table has nothing to collect. This is tested before
        // failMidway, which therefore has no effect when write is false.
        if (!m_script->write)
            return CZuError::Success();
        if (m_script->failMidway)
        {
            // Leaves the first five characters, "conta", at the path and then reports a full disk,
            // so the caller is left with a partial file to deal with.
            CTempAgentHome::WriteFile(path, m_script->text.substr(0, 5));
            return FXErrorUtil::ErrorErrNo(FXLOC, ENOSPC, "No space left");
        }
        CTempAgentHome::WriteFile(path, m_script->text);
        generated = true;
        return CZuError::Success();
    }

private:
    std::shared_ptr<Script> m_script;
};
} // namespace

class ExtentConfigTest : public UnixJobTest
{
protected:
    ~ExtentConfigTest() override
    {
        // Both settings are static. A maker left behind would hand the scripted table to later
        // tests, and the switch would carry over into their results.
        IExtentContainerTable::SetMaker(nullptr);
        IncrementalDirChange::SetACLOnlyBackupEnabled(false);
    }
    // The keys this step may change, as text ("-" when absent).
    std::string Keys()
    {
        std::string text;
        for (const char* key : {"RegKey:MultiStreamExtentBackup", "HL:enable", "SC::IdentifyACLOnlyItem", "JO:MTIME"})
        {
            bool value = false;
            // A failed read gives "-", which keeps an absent key apart from one written as false:
            // "HL:enable=0" means that the step stored false, "HL:enable=-" that nothing is there.
            text += std::string(key) + "=" + (Bag()->Read(key, value).IsError() ? "-" : value ? "1" : "0") + " ";
        }
        return text + "ACL=" + (IncrementalDirChange::IsACLOnlyBackupEnabled() ? "1" : "0");
    }
    std::shared_ptr<ScriptedTable::Script> InstallTable()
    {
        auto script = std::make_shared<ScriptedTable::Script>();
        // The lambda holds its own reference to the script, so the script lives as long as the
        // maker. All tables made share it, and their calls add up until a test clears them.
        IExtentContainerTable::SetMaker([script] { return std::unique_ptr<IExtentContainerTable>(new ScriptedTable(script)); });
        return script;
    }
};

TEST_F(ExtentConfigTest, ExtentAndACLOnlyKeysByJob)
{
    struct Row
    {
        const char* name;
        // The full row passes "1" and the others "2". At "1" the ACL-only switch still goes on,
        // but SC::IdentifyACLOnlyItem and JO:MTIME stay absent.
        std::string level;
        // Written after the old keys are removed. A key listed with false is present and off,
        // which is not the same as a key left out.
        std::vector<std::pair<const char*, bool>> keys;
        // Set on the job object and not in the bag, so clearing the keys does not reset it; each
        // row sets it anew.
        bool adHoc;
        // The whole text of Keys(), so a row also pins the keys that must stay untouched. In the
        // pre-scan and ad-hoc rows the extent key goes in as true and comes back as 0; in the
        // Hadoop row it stays 1 and HL:enable becomes 0.
        const char* expected;
    } rows[] = {
        {"extent backup off", "2", {{"SC::ACLOnlyBackup", true}, {"JO:CTIME", true}}, false,
         "RegKey:MultiStreamExtentBackup=- HL:enable=- SC::IdentifyACLOnlyItem=- JO:MTIME=- ACL=0"},
        {"pre-scan", "2", {{"RegKey:MultiStreamExtentBackup", true}, {"Mode:idPreScan", true}, {"SC::ACLOnlyBackup", true},
                           {"JO:CTIME", true}}, false,
         "RegKey:MultiStreamExtentBackup=0 HL:enable=- SC::IdentifyACLOnlyItem=- JO:MTIME=- ACL=0"},
        {"ad-hoc job", "2", {{"RegKey:MultiStreamExtentBackup", true}, {"SC::ACLOnlyBackup", true}, {"JO:CTIME", true}},
         true, "RegKey:MultiStreamExtentBackup=0 HL:enable=- SC::IdentifyACLOnlyItem=- JO:MTIME=- ACL=0"},
        {"Hadoop", "2", {{"RegKey:MultiStreamExtentBackup", true}, {"SC:idHadoopScan", true}}, false,
         "RegKey:MultiStreamExtentBackup=1 HL:enable=0 SC::IdentifyACLOnlyItem=- JO:MTIME=- ACL=0"},
        {"ACL-only incremental", "2",
         {{"RegKey:MultiStreamExtentBackup", true}, {"SC::ACLOnlyBackup", true}, {"JO:CTIME", true}, {"HL:enable", true}},
         false, "RegKey:MultiStreamExtentBackup=1 HL:enable=0 SC::IdentifyACLOnlyItem=1 JO:MTIME=1 ACL=1"},
        {"ACL-only full", "1", {{"RegKey:MultiStreamExtentBackup", true}, {"SC::ACLOnlyBackup", true}, {"JO:CTIME", true}},
         false, "RegKey:MultiStreamExtentBackup=1 HL:enable=- SC::IdentifyACLOnlyItem=- JO:MTIME=- ACL=1"},
        {"ACL-only without change times", "2",
         {{"RegKey:MultiStreamExtentBackup", true}, {"SC::ACLOnlyBackup", true}, {"JO:CTIME", false}}, false,
         "RegKey:MultiStreamExtentBackup=1 HL:enable=- SC::IdentifyACLOnlyItem=- JO:MTIME=- ACL=0"},
        {"ACL-only with preserved access times", "2",
         {{"RegKey:MultiStreamExtentBackup", true}, {"SC::ACLOnlyBackup", true}, {"JO:CTIME", true},
          {"JO:KEEPATIME", true}}, false,
         "RegKey:MultiStreamExtentBackup=1 HL:enable=- SC::IdentifyACLOnlyItem=- JO:MTIME=- ACL=0"},
        {"ACL-only with access times from the preserver's database", "2",
         {{"RegKey:MultiStreamExtentBackup", true}, {"SC::ACLOnlyBackup", true}, {"JO:CTIME", true},
          {"JO:DBCTIME", true}}, false,
         "RegKey:MultiStreamExtentBackup=1 HL:enable=- SC::IdentifyACLOnlyItem=- JO:MTIME=- ACL=0"},
        {"data classification", "2",
         {{"RegKey:MultiStreamExtentBackup", true}, {"SC::ACLOnlyBackup", true}, {"JO:CTIME", true},
          {"DataClassification:Scanner", true}}, false,
         "RegKey:MultiStreamExtentBackup=1 HL:enable=- SC::IdentifyACLOnlyItem=- JO:MTIME=- ACL=0"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The switch is static and two rows turn it on; without this reset the rows after them,
        // which expect ACL=0, would start from 1.
        IncrementalDirChange::SetACLOnlyBackupEnabled(false);
        Configured({}, row.level);
        unixJob->SetAdHocJob(row.adHoc);
        // Removes the reported keys and the inputs alike, so that whatever the fixture's
        // configuration put in the bag cannot decide a row's result.
        for (const char* key : {"RegKey:MultiStreamExtentBackup", "HL:enable", "SC::IdentifyACLOnlyItem", "JO:MTIME",
                                "Mode:idPreScan", "SC:idHadoopScan", "SC::ACLOnlyBackup", "JO:CTIME", "JO:KEEPATIME",
                                "JO:DBCTIME", "DataClassification:Scanner"})
        {
            // Remove is called just for keys that are there, so an error from it is a real failure
            // and not an absent key.
            if (Bag()->Exists(key))
            {
                ASSERT_FALSE(Bag()->Remove(key).IsError()) << key;
            }
        }
        for (const auto& key : row.keys)
            Bag()->Write(key.first, key.second);
        ASSERT_FALSE(half->Configure_ExtentLevelBackup().IsError());
        EXPECT_EQ(row.expected, Keys());
    }
    // With "JO:MTIME" already on, it is left as it is.
    log.Clear();
    Configured();
    Bag()->Write("RegKey:MultiStreamExtentBackup", true);
    Bag()->Write("SC::ACLOnlyBackup", true);
    Bag()->Write("JO:CTIME", true);
    Bag()->Write("JO:MTIME", true);
    ASSERT_FALSE(half->Configure_ExtentLevelBackup().IsError());
    // The value alone would prove nothing, as JO:MTIME is on either way. The absent log line shows
    // that the step did not switch it on, and the log was cleared so that lines from the rows
    // above do not count.
    EXPECT_FALSE(log.Has(0, "Enable MTime change checks for ACL only backups."));
}

TEST_F(ExtentConfigTest, CommitContainerCollectFromThePreviousTable)
{
    Configured();
    Bag()->Write("RegKey:MultiStreamExtentBackup", true);
    auto script = InstallTable();
    // The name of the dir-change file selects the table: DCTot.qdf leads to FileExtentTableTot and
    // DCInc.qdf to FileExtentTableInc.
    struct Row
    {
        const char* name;
        const char* dirChange;
        const char* table;
    } rows[] = {{"after a full", "DCTot.qdf", "FileExtentTableTot"}, {"after an incremental", "DCInc.qdf", "FileExtentTableInc"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The calls are compared as a whole list below, so those of the row before must go.
        script->calls.clear();
        // The first row leaves a finished file for job 77. The step would use it again in the
        // second row and never open the other table.
        std::filesystem::remove(InFolder("DBCommitContainerCollect_77.qdf"));
        // A file of another commit job, 12, which the step for job 77 is expected to delete.
        CTempAgentHome::WriteFile(InFolder("DBCommitContainerCollect_12.qdf"), "stale");
        // The step wants both the .dat and the .idx file before it opens a table. They can be
        // empty here because the scripted table does not read them.
        CTempAgentHome::WriteFile(InFolder(std::string(row.table) + ".dat"), "");
        CTempAgentHome::WriteFile(InFolder(std::string(row.table) + ".idx"), "");
        bool generated = false;
        std::string path;
        ASSERT_FALSE(half->Prepare_CommitJobContainerItemsFromDB(InFolder(row.dirChange), 77, generated, path).IsError());
        EXPECT_TRUE(generated);
        EXPECT_EQ(InFolder("DBCommitContainerCollect_77.qdf"), path);
        EXPECT_EQ("container 1\ncontainer 2\n", CTempAgentHome::ReadFile(path));
        EXPECT_FALSE(std::filesystem::exists(InFolder("DBCommitContainerCollect_12.qdf")));
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
        // One opening for writing and one generation, in that order; the commit job's number, 77,
        // is passed on as the version.
        EXPECT_EQ((std::vector<std::string>{"Initialize " + std::string(row.table) + " rw in " + folder, "Generate 1 1 0"}),
                  script->calls);
    }
    // A complete file of the same commit job is used again, without touching the table.
    script->calls.clear();
    // Starts as false, so the true expected below has to come from the step. The file used again
    // is the one the second row has just left.
    bool generated = false;
    std::string path;
    ASSERT_FALSE(half->Prepare_CommitJobContainerItemsFromDB(InFolder("DCInc.qdf"), 77, generated, path).IsError());
    EXPECT_TRUE(generated);
    EXPECT_TRUE(script->calls.empty());
}

// Only a complete file ever carries the final name: a generation cut short leaves nothing.
TEST_F(ExtentConfigTest, AnInterruptedGenerationLeavesNothingUnderTheFinalName)
{
    Configured();
    Bag()->Write("RegKey:MultiStreamExtentBackup", true);
    auto script = InstallTable();
    CTempAgentHome::WriteFile(InFolder("FileExtentTableInc.dat"), "");
    CTempAgentHome::WriteFile(InFolder("FileExtentTableInc.idx"), "");
    struct Row
    {
        // These are copied into the script. The row's error is the expected outcome: having
        // nothing to collect is a success that generates no file, unlike the two failures.
        const char* name;
        bool failInitialize, failMidway, write;
        bool error;
    } rows[] = {{"table cannot be opened", true, false, true, true},
                {"generation fails midway", false, true, true, true},
                {"nothing to collect", false, false, false, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The maker was installed once and shares this script, so changing its fields is enough to
        // steer the next table.
        script->failInitialize = row.failInitialize;
        script->failMidway = row.failMidway;
        script->write = row.write;
        // Starts as true because the scripted Initialize never touches it: when the table cannot
        // be opened, the step itself has to answer false.
        bool generated = true;
        std::string path;
        // All rows can use job number 78 because none may leave a finished file; one left behind
        // would be used again and hide the next row's outcome.
        CZuError error = half->Prepare_CommitJobContainerItemsFromDB(InFolder("DCInc.qdf"), 78, generated, path);
        EXPECT_EQ(row.error, error.IsError()) << error.AsString();
        EXPECT_FALSE(generated);
        EXPECT_FALSE(std::filesystem::exists(InFolder("DBCommitContainerCollect_78.qdf")));
        // The midway row does write "conta" before it fails, so the temporary name is checked as
        // well as the final one.
        EXPECT_FALSE(std::filesystem::exists(InFolder("DBCommitContainerCollect_78.qdf.tmp")));
    }
    // Checked once after the loop, since the log gathers the lines of all rows. The double blank
    // in the second text is part of the match.
    EXPECT_TRUE(log.HasPart(-1, "Failed to initialize DB. Error ["));
    EXPECT_TRUE(log.HasPart(-1, "Generate container collectfile  failed"));
}

TEST_F(ExtentConfigTest, NoContainerCollectWithoutExtentsOrWithoutATable)
{
    Configured();
    auto script = InstallTable();
    // Both outputs start with values the step would not give here: generated has to be reset to
    // false, while the path has to stay as it was with the extent key absent.
    bool generated = true;
    std::string path = "untouched";
    ASSERT_FALSE(half->Prepare_CommitJobContainerItemsFromDB(InFolder("DCInc.qdf"), 79, generated, path).IsError());
    EXPECT_FALSE(generated);
    EXPECT_EQ("untouched", path);
    // With the key on, the missing .dat and .idx files are now the sole reason for generating
    // nothing, and that too is a success.
    Bag()->Write("RegKey:MultiStreamExtentBackup", true);
    ASSERT_FALSE(half->Prepare_CommitJobContainerItemsFromDB(InFolder("DCInc.qdf"), 79, generated, path).IsError());
    EXPECT_FALSE(generated);
    // Covers both calls: the scripted table was installed, so any use of it would have been
    // recorded.
    EXPECT_TRUE(script->calls.empty());
}

// Half a table is damage, not "no uncommitted containers": the containers it held would be backed
// up by no job. The step fails naming the file that is there and the one that is missing.
TEST_F(ExtentConfigTest, HalfAnExtentTableFailsTheStep)
{
    for (const char* present : {"FileExtentTableInc.dat", "FileExtentTableInc.idx"})
    {
        SCOPED_TRACE(present);
        Configured();
        auto script = InstallTable();
        Bag()->Write("RegKey:MultiStreamExtentBackup", true);
        // Makes sure that exactly one half exists once the next file is written. Removing a file
        // that is not there is no error for std::filesystem::remove.
        std::filesystem::remove(InFolder("FileExtentTableInc.dat"));
        std::filesystem::remove(InFolder("FileExtentTableInc.idx"));
        CTempAgentHome::WriteFile(InFolder(present), "");
        bool generated = true;
        std::string path;
        CZuError error = half->Prepare_CommitJobContainerItemsFromDB(InFolder("DCInc.qdf"), 79, generated, path);
        ASSERT_TRUE(error.IsError()) << "half a table was taken for none";
        // The error code and the text are checked separately, so that a failure for some other
        // reason does not pass for this one.
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("The extent table [" + InFolder(present) + "] is incomplete or damaged"))
            << error.AsString();
        EXPECT_FALSE(generated);
        // The damage has to be noticed from the files alone, before any table is opened.
        EXPECT_TRUE(script->calls.empty());
        std::filesystem::remove(InFolder(present));
    }
}

// Without a scripted table the extent library's own table answers: the containers it left
// uncommitted become the commit job's container collect file.
TEST_F(ExtentConfigTest, ThePreviousExtentTableGivesItsUncommittedContainers)
{
    // Container texts ("??" and "/" apart: no trigraph).
    const std::string containerA = std::string("%CONTAINER%*??") + "/data/a:1:2:3:8:4";
    const std::string containerB = std::string("%CONTAINER%*??") + "/data/b:1:2:3:8:4";
    Configured();
    Bag()->Write("RegKey:MultiStreamExtentBackup", true);
    // With no maker set, the step falls back to the library's own table, which reads the real
    // files written below.
    IExtentContainerTable::SetMaker(nullptr);
    {
        // Lives in a block of its own, so the table is destroyed before the step opens the same
        // files.
        CFileExtentTable table;
        ASSERT_FALSE(table.Initialize(folder, false, "FileExtentTableInc").IsError());
        FileExtentRecord record;
        // The last argument is the number of extents, two here. The bitmap stays as initialize
        // leaves it, and this container is expected in the collect file.
        record.initialize("guid-a", 0, containerA, 2);
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
        record.initialize("guid-b", 0, containerB, 2);
        // 0x3 is binary 11: bits 0 and 1 stand for the two extents. With both set nothing of this
        // container is left to commit, so it must not be collected.
        record.m_bitmap[0] = 0x3;  // both extents committed
        ASSERT_FALSE(table.UpdateOrInsertRecord(record, false).IsError());
    }
    bool generated = false;
    std::string path;
    ASSERT_FALSE(half->Prepare_CommitJobContainerItemsFromDB(InFolder("DCInc.qdf"), 80, generated, path).IsError());
    EXPECT_TRUE(generated);
    // Comparing the whole content also proves that the second container was left out.
    EXPECT_EQ(containerA + "\n", CTempAgentHome::ReadFile(InFolder("DBCommitContainerCollect_80.qdf")));
    EXPECT_FALSE(std::filesystem::exists(InFolder("DBCommitContainerCollect_80.qdf.tmp")));
}
