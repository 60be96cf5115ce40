// skerro-admin data-mover keep for a subclient of index version 2: the snapshot job's index gets
// the catalog's items, size, volumes and filter file, and the readers of the backup copy take
// them back; a catalog it cannot index is refused and nothing is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <set>

#include "Base/CAgentHome.h"
#include "CServicesTestHome.h"
#include "Platform/Index/CIndexToCollectFile.h"
#include "Platform/Index/CJobInfoMetadataFile.h"
#include "Platform/Index/CJobInfoMetadataFiles.h"
#include "Platform/Index/CJobInfoMetadataReaderManager.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/Services/KJJob.h"

namespace
{
// The fixture takes a snapshot under this job number and lays out a catalog of it, and Keep() runs
// the command that turns both into the job's index. The plain tests then read that index through
// the classes a backup copy uses, while the parameterized one spoils the catalog or snapshot first
// and checks that no index appears.
const int64_t kSnapJob = 7001;

// A default subclient over <home>/data, the snapshot job's snapshot of it, and the results
// folder as a finished catalog of it leaves it (collect files, reuse file, filter file).
class AdminDataMoverIndexV2 : public ::testing::Test
{
public:
    // The order matters: the source files must exist before the snapshot is taken, and a.txt is
    // rewritten only after it. That makes its size tell the two apart, 4 bytes in the snapshot and
    // 14 in the live tree. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        m_data = m_home.Path() + "/data";
        std::filesystem::create_directories(m_data + "/docs");
        CServicesTestHome::WriteFile(m_data + "/docs/a.txt", "one\n");
        // The item list puts "|" between a path and its size, so a name containing that character
        // shows whether the two are still told apart, as in "/p|q|6".
        CServicesTestHome::WriteFile(m_data + "/p|q", "three\n");
        ASSERT_EQ(0, m_home.Admin({"client", "add", "--name", "c1"})) << m_home.AdminErr();
        ASSERT_EQ(0, m_home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_data}))
            << m_home.AdminErr();
        ASSERT_EQ(0, m_home.Admin({"snapshot", "take", "--job", std::to_string(kSnapJob), "--source", m_data}))
            << m_home.AdminErr();
        ASSERT_FALSE(KJJob::GetFileSystemResultPathForSubclient(2, 17, m_results).IsError());
        std::filesystem::create_directories(m_results);
        WriteCollect("CollectInc1.qdf", {m_data, m_data + "/docs", m_data + "/docs/a.txt", m_data + "/p|q"});
        // The "?F?" line added here and the "?f?" line in CollectInc3.qdf are not items: the first
        // test expects 4 items, just the four paths above.
        CServicesTestHome::WriteFile(m_results + "/CollectInc1.qdf",
                                     CServicesTestHome::ReadFile(m_results + "/CollectInc1.qdf") + "?F?" + m_data + "\n");
        CServicesTestHome::WriteFile(m_results + "/CollectInc3.qdf", "?f?/\n");
        CServicesTestHome::WriteFile(m_results + "/reusecollect.qdf", "nStream 1\n");
        CServicesTestHome::WriteFile(m_results + "/FilterTot.qdf", "SCDIRNAMES\n" + m_data + "\n");
        // The live tree changes after the snapshot: the index holds what the snapshot holds.
        CServicesTestHome::WriteFile(m_data + "/docs/a.txt", "changed since\n");
    }

    // A collect file of the catalog with these items.
    void WriteCollect(const std::string& name, const std::vector<std::string>& paths)
    {
        std::string text;
        for (const std::string& path : paths)
        {
            // The lines carry no size, so the sizes in the index cannot come from the catalog.
            CCollectLineCodec::AppendItemLine(text, CCollectLineCodec::kOrdinaryStart, path, false, 0);
            text += "\n";
        }
        // An existing file of that name is replaced, which the second test relies on to change the
        // catalog.
        CServicesTestHome::WriteFile(m_results + "/" + name, text);
    }

protected:
    // Returns the command's exit code; its output is then read from m_home.
    int Keep(int64_t job = kSnapJob)
    {
        return m_home.Admin({"data-mover", "keep", "--app", "2:17", "--job", std::to_string(job)});
    }

    CServicesTestHome m_home;
    std::string m_data;
    std::string m_results;
};

TEST_F(AdminDataMoverIndexV2, TheCopysReadersTakeTheCatalogBackFromTheIndex)
{
    ASSERT_EQ(0, Keep()) << m_home.AdminErr();
    // 4 bytes of a.txt and 6 of "p|q" make 10; the two folders count as items but add no bytes.
    EXPECT_NE(std::string::npos, m_home.AdminOut().find("indexed 4 items (10 bytes) of job 7001")) << m_home.AdminOut();
    // Folders without a size; files with their size in the snapshot, not in the live tree.
    EXPECT_EQ(m_data + "\n" + m_data + "/docs\n" + m_data + "/docs/a.txt|4\n" + m_data + "/p|q|6\n",
              CServicesTestHome::ReadFile(CIndexToCollectFile::ItemListFile(kSnapJob)));

    // The copy's metadata reads: the snapshot job's values and its filter file.
    CJobInfoMetadataReaderManager manager("dm1", 8001, kSnapJob, 2, 17, 0, 0);
    int64_t llSize = 0;
    ASSERT_FALSE(manager.GetValueForKey("", "Sizeofbackup", llSize, 0).IsError());
    EXPECT_EQ(10, llSize);
    std::string volumes;
    ASSERT_FALSE(manager.GetValueForKey("", "volumes", volumes, 0).IsError());
    // The snapped volume is the folder given to snapshot take as its source, not a mount point.
    EXPECT_EQ(m_data, volumes);
    const std::string copyFolder = m_home.Path() + "/copy";
    ASSERT_FALSE(manager.DownloadFile("", "FilterTot.qdf", copyFolder, copyFolder + "/FilterTot.qdf", 0).IsError());
    EXPECT_EQ("SCDIRNAMES\n" + m_data + "\n", CServicesTestHome::ReadFile(copyFolder + "/FilterTot.qdf"));

    // The copy's item conversion puts every item in the snapped volume's group, paths intact.
    auto root = std::make_shared<CFlatCollectFile>(0, copyFolder + "/CollectInc1.qdf", "w");
    auto volume = std::make_shared<CFlatCollectFile>(0, copyFolder + "/CollectInc2.qdf", "w");
    CIndexToCollectFile converter;
    // Both groups contain every item, since m_data itself lies below "/". The more specific one
    // has to win, so the root file must end up empty.
    converter.AddGroup("/", root);
    converter.AddGroup(m_data, volume);
    converter.setSnapshotJobId(kSnapJob);
    ASSERT_FALSE(converter.Run().IsError());
    // Both files are closed before they are read back, so that no line is still waiting in a
    // buffer.
    ASSERT_FALSE(root->Close().IsError());
    ASSERT_FALSE(volume->Close().IsError());
    EXPECT_EQ(4u, converter.GetItemCount());
    std::set<std::string> paths;
    for (const std::string& line : CServicesTestHome::ReadLines(copyFolder + "/CollectInc2.qdf"))
    {
        std::string start, path;
        bool hasSize = false;
        uint64_t size = 0;
        // Lines go through the codec instead of being split by hand, because a path may contain
        // "|". The set leaves the order of the items open.
        ASSERT_TRUE(CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size)) << line;
        paths.insert(path);
    }
    EXPECT_EQ((std::set<std::string>{m_data, m_data + "/docs", m_data + "/docs/a.txt", m_data + "/p|q"}), paths);
    EXPECT_TRUE(CServicesTestHome::ReadLines(copyFolder + "/CollectInc1.qdf").empty());
}

// Kept again after another catalog: the index holds the later catalog only.
TEST_F(AdminDataMoverIndexV2, KeepingAgainReplacesTheEarlierCatalog)
{
    ASSERT_EQ(0, Keep()) << m_home.AdminErr();
    const std::string storedFilter = CJobInfoMetadataFiles::FolderFor(kSnapJob, "") + "/FilterTot.qdf";
    // Checked before the second keep, so that its absence afterwards proves a removal and not that
    // it was never stored.
    ASSERT_TRUE(CServicesTestHome::Exists(storedFilter));
    // The second catalog is one folder and has no filter file. Anything left of the first one
    // would show as extra lines, a stale filter file or a size other than 0.
    WriteCollect("CollectInc1.qdf", {m_data + "/docs"});
    ASSERT_EQ(0, ::unlink((m_results + "/CollectInc3.qdf").c_str()));
    ASSERT_EQ(0, ::unlink((m_results + "/FilterTot.qdf").c_str()));
    ASSERT_EQ(0, Keep()) << m_home.AdminErr();
    EXPECT_EQ(m_data + "/docs\n", CServicesTestHome::ReadFile(CIndexToCollectFile::ItemListFile(kSnapJob)));
    EXPECT_FALSE(CServicesTestHome::Exists(storedFilter));
    CJobInfoMetadataReaderManager manager("dm1", 8001, kSnapJob, 2, 17, 0, 0);
    // Starts at -1 so that a read that leaves it untouched cannot pass for the expected 0.
    int64_t llSize = -1;
    ASSERT_FALSE(manager.GetValueForKey("", "Sizeofbackup", llSize, 0).IsError());
    EXPECT_EQ(0, llSize);
}

// One way to spoil a valid setup. spoil is a plain function pointer, so the lambdas in the table
// cannot capture and get the fixture and its paths as arguments; they may call only the fixture's
// public members.
struct RefusedCase
{
    const char* name;
    // Changes the fixture; the job kept.
    void (*spoil)(AdminDataMoverIndexV2& fixture, const std::string& data, const std::string& results);
    int64_t job;
    const char* told;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// failures then show the case name instead of raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AdminDataMoverIndexV2Refuses : public AdminDataMoverIndexV2, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(AdminDataMoverIndexV2Refuses, WithTheCauseAndNothingWritten)
{
    const RefusedCase& c = GetParam();
    c.spoil(*this, m_data, m_results);
    EXPECT_EQ(1, Keep(c.job));
    EXPECT_NE(std::string::npos, m_home.AdminErr().find(c.told)) << m_home.AdminErr();
    // The two jobs differ only in the row that asks for 7009. There neither the job asked for nor
    // the one that does have a snapshot may gain an index.
    for (int64_t job : {kSnapJob, c.job})
    {
        EXPECT_FALSE(CServicesTestHome::Exists(CIndexToCollectFile::ItemListFile(job)));
        EXPECT_FALSE(CServicesTestHome::Exists(CJobInfoMetadataFile::PathFor(job)));
        EXPECT_FALSE(CServicesTestHome::Exists(CJobInfoMetadataFiles::FolderFor(job, "")));
    }
}

// Most rows add a bad CollectInc2.qdf beside the good CollectInc1.qdf, so one bad file must refuse
// the whole catalog and not just its own items.
const RefusedCase c_refused[] = {
    {"ItemMissingFromTheSnapshot",
     [](AdminDataMoverIndexV2& f, const std::string& data, const std::string&) {
         f.WriteCollect("CollectInc2.qdf", {data + "/gone.txt"});
     },
     kSnapJob, "is not in the snapshot"},
    {"ItemOutsideTheSnappedVolumes",
     [](AdminDataMoverIndexV2& f, const std::string&, const std::string&) {
         f.WriteCollect("CollectInc2.qdf", {"/etc/hosts"});
     },
     kSnapJob, "no snapped volume holds the item [/etc/hosts]"},
    {"StepOutOfTheSnapshot",
     [](AdminDataMoverIndexV2& f, const std::string& data, const std::string&) {
         // The text begins with the volume's path, but the two steps up lead from docs to the
         // parent of the data folder.
         f.WriteCollect("CollectInc2.qdf", {data + "/docs/../../x"});
     },
     kSnapJob, "cannot be listed in the index"},
    {"ItemReachedThroughALinkInTheSnapshot",
     [](AdminDataMoverIndexV2& f, const std::string& data, const std::string&) {
         // A folder of the snapshot replaced by a link to a folder outside it.
         const std::string snapshots = CAgentHome::Root() + "/Snapshots/" + std::to_string(kSnapJob);
         // The name of the volume's folder below the job's is not assumed: the one holding "docs"
         // is taken.
         for (const auto& entry : std::filesystem::directory_iterator(snapshots))
             if (entry.is_directory() && std::filesystem::exists(entry.path() / "docs"))
             {
                 // The folder has to go first, as a link cannot be created over an existing name.
                 std::filesystem::remove_all(entry.path() / "docs");
                 std::filesystem::create_directory_symlink("/etc", entry.path() / "docs");
             }
         // By its text this path is inside the volume, yet through the link it leads to
         // /etc/hostname.
         f.WriteCollect("CollectInc2.qdf", {data + "/docs/hostname"});
     },
     kSnapJob, "is not reached inside the snapshot"},
    {"LineThatIsNoItem",
     [](AdminDataMoverIndexV2&, const std::string&, const std::string& results) {
         CServicesTestHome::WriteFile(results + "/CollectInc2.qdf", "garbage\n");
     },
     kSnapJob, "CollectInc2.qdf line 1 is no collect line"},
    {"CollectFilesOfTwoCatalogs",
     [](AdminDataMoverIndexV2&, const std::string& data, const std::string& results) {
         // SetUp already wrote CollectInc1.qdf, so the results folder now mixes both kinds of
         // collect file.
         CServicesTestHome::WriteFile(results + "/CollectTot1.qdf", "*??" + data + "\n");
     },
     kSnapJob, "of a full and of an incremental catalog"},
    {"CollectFileIsALink",
     [](AdminDataMoverIndexV2&, const std::string&, const std::string& results) {
         // SetUp leaves this name free; symlink would fail on an existing file.
         ASSERT_EQ(0, ::symlink("/etc/passwd", (results + "/CollectInc2.qdf").c_str()));
     },
     kSnapJob, "CollectInc2.qdf"},
    {"NoSnapshotOfTheJob", [](AdminDataMoverIndexV2&, const std::string&, const std::string&) {}, 7009, "7009"},
};

// The case name becomes the last part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AdminDataMoverIndexV2Refuses, ::testing::ValuesIn(c_refused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
}  // namespace
