/*
 * Checks the post-processing step that appends a job's own results files to a collect file. The
 * fixture builds a results folder, a callback with its bag and a recorded index; a test adds
 * volumes, closes their collect files and calls Step, which runs Prepare, Run and Finalize. The
 * step writes one marked line per kept entry, then one per folder from the results folder upwards.
 * They go to the root volume's collect file or, without a root volume, to the last volume's.
 * Further tests cover files held for the commit, the reasons to skip the step and its errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/CStateFileSet.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CBagJobType.h"
#include "Scan/Unix/CUnixPostProcessResultFolder.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "workfiles/ReAddTestSupport.h"

namespace
{
// The newline that ends the text adds no empty element, so the vector's size is the number of
// lines. Empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Near names pin down each rule. CollectTot1.qdf goes with a full job and CollectInc2.qdf with an
// incremental one; split_config.tmp.a1B2c3 is left out as a temporary name while notes.tmp.old is
// kept; DirChangePending.db is kept but its -wal and -shm companions are not.
TEST(ResultFolderEntries, RulesByNameAndBackupType)
{
    struct Case
    {
        const char* name;
        // The answers expected for backup types 1 and 2, in that order.
        bool full, incremental;
    } cases[] = {
        {"SCFiles.qdf", false, false},       {"SCFiles.qdf.old", true, true},    {"DCTot.qdf", false, false},
        {"DCInc.qdf", false, false},         {"DCTmp.qdf", true, true},          {"scan_Failures.qdf", false, false},
        {"oldFailuresList", false, false},   {"GpfsCollect.tmpdir", false, false}, {"CollectTot1.qdf", true, false},
        {"CollectInc2.qdf", false, true},    {"CollectOD3.qdf", true, true},     {"StubCollectInc.qdf", true, true},
        {"GpfsCollectTot.qdf", true, true},  {"NumColTot1.qdf", true, true},     {"split_config", true, true},
        {"FileExtentBackupInfo.qdf", true, true}, {"split_config.tmp.a1B2c3", false, false},
        {"CollectInc2.qdf.tmp.Xy12Zz", false, false}, {"notes.tmp.old", true, true},
        {".subclient-scan.lock", false, false}, {"DirChangePending.db", true, true},
        {"DirChangePending.db-wal", false, false}, {"DirChangePending.db-shm", false, false},
        {"DirChangeFull.db-journal", false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.full, CUnixPostProcessResultFolder::IsEntryIncluded(c.name, 1)) << c.name;
        EXPECT_EQ(c.incremental, CUnixPostProcessResultFolder::IsEntryIncluded(c.name, 2)) << c.name;
    }
}

// Sets up an incremental job whose results folder holds five files. The name rules leave out two
// of them, DCInc.qdf and Failures.qdf; the other three, together with the collect files created
// later, are the entries the tests expect.
class ResultFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        // Expected lines are built as plain text from this path, so it must be the resolved one: a
        // link in the temporary path would give the same folder another spelling.
        ASSERT_FALSE(FXPath::MakeRealPath(home.Path(), root).IsError());
        folder = root + "/JobResults/2_17";
        ASSERT_FALSE(FXFile::CreateFoldersIteratively(folder).IsError());
        callback = std::make_shared<CReAddCallback>(2, folder);
        // Id of the volume mounted at /. Tests pass it to AddVolume to create the root group.
        ASSERT_FALSE(FXPath::QDGetVolumeUniqueId("/", rootId).IsError());
        CBagPtr bag = callback->Bag();
        bag->Write("backupType", uint32_t(2));
        bag->Write("JR:subclient", folder);
        bag->Write("jobid", int64_t(4711));
        // The bar separates fields in a collect line, so odd|name has to appear there as
        // odd%7Cname.
        for (const char* name : {"CollectInc1.qdf.keep", "DCInc.qdf", "Failures.qdf", "split_config", "odd|name"})
            CTempAgentHome::WriteFile(folder + "/" + name, "x");
        // The scan recorded the results folder itself, not its parents: recorded or not, each
        // folder of the chain gets its marked line (a bare path would be read as another one).
        index->records[folder];
    }

    // Runs the whole step on a new object and returns the first error. Finalize is reached only
    // when Run succeeded.
    CZuError Step()
    {
        CUnixPostProcessResultFolder step;
        CZuError error = step.Prepare(callback->Options(), callback);
        if (error.IsError())
            return error;
        error = step.Run();
        if (!error.IsError())
            error = step.Finalize();
        return error;
    }

    // The lines the step appends: the kept entries (any order), then the folder chain.
    std::vector<std::string> ExpectedChain() const
    {
        std::vector<std::string> chain{"%SCFILES%" + folder};
        std::string path = folder;
        // Cuts one name per round. /tmp/h/JobResults/2_17 gives four lines: itself,
        // /tmp/h/JobResults, /tmp/h and /tmp. The loop ends when the last slash is at position 0,
        // so the root gets no line.
        for (size_t slash = path.rfind('/'); slash != std::string::npos && slash != 0; slash = path.rfind('/'))
        {
            path.erase(slash);
            chain.push_back("%SCFILES%" + path);
        }
        return chain;
    }

    // Declared first and therefore destroyed last, after the callback and the index.
    CTempAgentHome home{"wfresults"};
    std::string root, folder, rootId;
    std::shared_ptr<CReAddCallback> callback;
    std::shared_ptr<CRecordedIndex> index = std::make_shared<CRecordedIndex>();
    // Initialised from index, so it has to stay below it. As the last member it is destroyed
    // first, while the index still exists.
    CIndexInstalled installed{index};
};

TEST_F(ResultFolderFixture, EntriesAndFolderChainGoToTheRootVolumeCollectFile)
{
    const std::string start = std::string("*?") + "?";
    ASSERT_FALSE(callback->AddVolume("/data", "8:1")->RawWriteItem(start + "/data/x|1", 1).IsError());
    ASSERT_FALSE(callback->AddVolume("/", rootId)->RawWriteItem(start + "/x|1", 1).IsError());
    // Opens the third collect file, after those of /data and /. It belongs to no volume and must
    // stay empty although it has the highest number.
    std::shared_ptr<CIncrFlatCollectFile> deleted;
    ASSERT_FALSE(callback->GetDeletedItemsCollectFile(deleted).IsError());
    // Closed before the step, so the lines written above are in the files when it appends its own.
    callback->CloseCollectFiles();
    ASSERT_FALSE(Step().IsError());

    EXPECT_EQ(start + "/data/x|1\n", callback->Collect("/data"));
    const std::vector<std::string> lines = Lines(callback->Collect("/"));
    // The job's collect files of this level (1, 2 and the deleted items' 3) are work files too.
    const std::set<std::string> expected{"%SCFILES%" + folder + "/CollectInc1.qdf.keep",
                                         "%SCFILES%" + folder + "/split_config", "%SCFILES%" + folder + "/odd%7Cname",
                                         "%SCFILES%" + folder + "/CollectInc1.qdf", "%SCFILES%" + folder + "/CollectInc2.qdf",
                                         "%SCFILES%" + folder + "/CollectInc3.qdf"};
    // Asserted before the iterators below are formed, since with too few lines they would run past
    // the end.
    ASSERT_EQ(1u + expected.size() + ExpectedChain().size(), lines.size()) << testing::PrintToString(lines);
    EXPECT_EQ(start + "/x|1", lines[0]);
    // A set hides duplicates, but this one is filled from exactly six lines and must hold six
    // names, so each entry occurs once.
    const std::set<std::string> entries(lines.begin() + 1, lines.begin() + 1 + expected.size());
    EXPECT_EQ(expected, entries);
    EXPECT_EQ(ExpectedChain(), std::vector<std::string>(lines.begin() + 1 + expected.size(), lines.end()));
    EXPECT_EQ("", callback->DeletedItems());
}

// Work files the job puts in place only with its state files, after this step, are listed as the
// files they are about to be: once each, whether or not an earlier version is on the disk, by
// the same rules as the folder's entries, and only those of this folder.
TEST_F(ResultFolderFixture, WorkFilesHeldForTheJobsCommitAreListedOnce)
{
    const std::string start = std::string("*?") + "?";
    ASSERT_FALSE(callback->AddVolume("/", rootId)->RawWriteItem(start + "/x|1", 1).IsError());
    callback->CloseCollectFiles();
    ASSERT_FALSE(FXFile::RemoveFile(folder + "/split_config").IsError());
    CTempAgentHome::WriteFile(folder + "/FilterTot.qdf", "earlier\n");
    // From here Write holds files back until Commit. split_config and MountConfig.xml have no file
    // on disk, FilterTot.qdf has an earlier one, scan_Failures.qdf is ruled out by its name and
    // Elsewhere.qdf lies one folder up.
    CStateFileSet::Begin();
    for (const char* name : {"split_config", "MountConfig.xml", "FilterTot.qdf", "scan_Failures.qdf"})
        ASSERT_FALSE(CStateFileSet::Write(folder + "/" + name, "new\n").IsError());
    ASSERT_FALSE(CStateFileSet::Write(root + "/JobResults/Elsewhere.qdf", "new\n").IsError());
    const CZuError error = Step();
    // The collect file with its new lines goes in place with the held files, none before.
    EXPECT_FALSE(CTempAgentHome::Exists(folder + "/split_config"));
    // Runs before the two asserts below, which return at once on failure and would leave the set
    // begun above open.
    const CZuError committed = CStateFileSet::Commit();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_FALSE(committed.IsError()) << committed.AsString();

    // With a multiset, FilterTot.qdf would show up twice if it were listed both from the disk and
    // from the held files.
    std::multiset<std::string> entries;
    // The marker is nine characters long, hence the offsets. The first comparison also protects
    // the second, which would throw on a line shorter than nine. The folder's own chain line has
    // no slash after the folder and drops out.
    for (const std::string& line : Lines(callback->Collect("/")))
        if (line.compare(0, 9, "%SCFILES%") == 0 && line.compare(9, folder.size() + 1, folder + "/") == 0)
            entries.insert(line.substr(9 + folder.size() + 1));
    const std::multiset<std::string> expected{"CollectInc1.qdf.keep", "odd%7Cname", "CollectInc1.qdf",
                                              "split_config", "MountConfig.xml", "FilterTot.qdf"};
    EXPECT_EQ(expected, entries);
}

// The six entries are the three kept files and the three collect files. The deleted items' file is
// numbered after that of /data2 but is passed over.
TEST_F(ResultFolderFixture, WithoutARootGroupTheLastGroupWithACollectFileTakesThem)
{
    callback->AddVolume("/data1", "8:1");
    callback->AddVolume("/data2", "8:2");
    std::shared_ptr<CIncrFlatCollectFile> deleted;
    ASSERT_FALSE(callback->GetDeletedItemsCollectFile(deleted).IsError());
    callback->CloseCollectFiles();
    ASSERT_FALSE(Step().IsError());
    EXPECT_EQ("", callback->Collect("/data1"));
    EXPECT_EQ(6u + ExpectedChain().size(), Lines(callback->Collect("/data2")).size());
    EXPECT_EQ("", callback->DeletedItems());
}

// The deleted items' file alone is no place for these lines, so the step ends with kEmpty and
// leaves that file empty.
TEST_F(ResultFolderFixture, NoCollectFileIsError4306)
{
    std::shared_ptr<CIncrFlatCollectFile> deleted;
    ASSERT_FALSE(callback->GetDeletedItemsCollectFile(deleted).IsError());
    CZuError error = Step();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kEmpty)) << error.AsString();
    EXPECT_EQ("", callback->DeletedItems());
}

TEST_F(ResultFolderFixture, FolderThatCannotBeReadIsWrittenAsSubclientFiles)
{
    // The results folder vanished: no entries, no crash; its chain is written as any other.
    const std::string gone = folder + "/vanished";
    callback->Bag()->Write("JR:subclient", gone);
    callback->AddVolume("/", rootId);
    ASSERT_FALSE(Step().IsError());
    const std::vector<std::string> lines = Lines(callback->Collect("/"));
    ASSERT_FALSE(lines.empty());
    // Without entries the chain starts on the first line: the missing folder, then its parent.
    EXPECT_EQ("%SCFILES%" + gone, lines.front());
    EXPECT_EQ("%SCFILES%" + folder, lines[1]);
}

// Each case starts from the same incremental job with one line written and changes just what its
// function sets. Several are near pairs: an incremental job without items is skipped with the
// SkipEmptyIncrementalBackup key, while a single item, or the key's absence, is enough to get the
// lines written.
TEST_F(ResultFolderFixture, EachSkipRuleLeavesTheCollectFilesAsTheyWere)
{
    struct Case
    {
        const char* name;
        std::function<void(CReAddCallback&)> set;
        // True when the collect file must stay byte for byte as it was.
        bool skipped;
    } cases[] = {
        {"setting", [](CReAddCallback&) { QDPlatformInfo().setString("FileSystemAgent", "sSkipSubclientFilesBackup", "0"); },
         true},
        {"laptop", [](CReAddCallback& c) { c.Bag()->Write("SC:IsLaptopClient", true); }, true},
        {"job type 11", [](CReAddCallback& c) { CBagJobType::Write(*c.Bag(), EScanJobType::FromNumber(11)); }, true},
        {"job type 48", [](CReAddCallback& c) { CBagJobType::Write(*c.Bag(), EScanJobType::FromNumber(48)); }, true},
        {"criteria without items",
         [](CReAddCallback& c) {
             // The later full job without items differs from this one just by lacking this flag,
             // and it is not skipped.
             c.Bag()->Write("OnDemandAdHoc::CriteriaBased", true);
             c.Bag()->Write("backupType", uint32_t(1));
             c.statsItems = 0;
         },
         true},
        {"full of the default subclient",
         [](CReAddCallback& c) {
             // The item count is left alone here: a full job of the default subclient is skipped
             // without a case setting it to zero.
             c.Bag()->Write("backupType", uint32_t(1));
             c.Bag()->Write("SC:isDefaultSC", true);
         },
         true},
        {"empty incremental",
         [](CReAddCallback& c) {
             c.Bag()->Write("JO:SkipEmptyIncrementalBackup", true);
             c.statsItems = 0;
         },
         true},
        {"full of another subclient without items",
         [](CReAddCallback& c) {
             c.Bag()->Write("backupType", uint32_t(1));
             c.statsItems = 0;
         },
         false},
        {"incremental with one item",
         [](CReAddCallback& c) {
             c.Bag()->Write("JO:SkipEmptyIncrementalBackup", true);
             c.statsItems = 1;
         },
         false},
        {"incremental without the key", [](CReAddCallback& c) { c.statsItems = 0; }, false},
    };
    for (const Case& c : cases)
    {
        // The last cases expect lines to be written, so the setting stored by the first must not
        // outlive it.
        CTempAgentHome caseHome("wfskip");
        std::string caseRoot;
        ASSERT_FALSE(FXPath::MakeRealPath(caseHome.Path(), caseRoot).IsError());
        callback = std::make_shared<CReAddCallback>(2, caseRoot);
        callback->Bag()->Write("backupType", uint32_t(2));
        callback->Bag()->Write("JR:subclient", caseRoot);
        auto writer = callback->AddVolume("/", rootId);
        // In a single literal the two question marks and the slash would form a trigraph, which
        // older language modes read as a backslash.
        ASSERT_FALSE(writer->RawWriteItem(std::string("*?") + "?/kept|3", 3).IsError());
        ASSERT_FALSE(writer->Close().IsError());
        // Read after Close, so it holds all of the writer's output and a later difference comes
        // from the step.
        const std::string before = CTempAgentHome::ReadFile(writer->GetFileName());
        // Applied after the defaults above, so a case can replace the backup type.
        c.set(*callback);
        CLogCapture log;
        ASSERT_FALSE(Step().IsError()) << c.name;
        const std::string after = CTempAgentHome::ReadFile(writer->GetFileName());
        // Compares two truth values, so a case that is not skipped fails if the file did not
        // change. The log check below works the same way: the reason must be absent there.
        EXPECT_EQ(c.skipped, before == after) << c.name;
        EXPECT_EQ(c.skipped, log.HasPart(0, "Subclient files backup is skipped. Reason: ")) << c.name << log.Dump();
    }
}

// Null options leave the step without a bag, and Prepare must say so in its error. AddMetaData is
// then called on the same step, so it has to work without a successful Prepare.
TEST_F(ResultFolderFixture, PrepareNeedsTheBagAndMetadataSuffix)
{
    CUnixPostProcessResultFolder step;
    CZuError error = step.Prepare(nullptr, callback);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Bag is not initialized by ScannerOptions"));
    EXPECT_EQ("|<key>value", step.AddMetaData("key", "value"));
}
}  // namespace
