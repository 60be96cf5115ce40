// Block-level job kinds over what skerro-admin writes for them: a volume is an image file, its
// snapshot (skerro-admin snapshot take) a copy of that file, and the archive manager's catalog
// (skerro-admin archive-manager job) says which earlier snapshot jobs were never copied.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AcceptanceHome.h"

namespace
{
const size_t kBlock = 4096;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string FirstCall(const std::vector<std::string>& calls) { return calls.empty() ? "" : calls.front(); }

class AcceptanceBlockLevelFixtures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        img = home.Tree() + "/volume.img";
        CTempAgentHome::WriteFile(img, std::string(8 * kBlock, 'a'));
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", img, "--option",
                                 "blockLevelBackup=1"}))
            << home.Err();
    }

    int Catalog(long long job) { return home.Scan(job, 1, {"-snap", "-BlockLevel", "--snapRefTime", "1000", "-dm", "dm1", "-attrEx", "16"}); }

    AcceptanceHome home;
    std::string img;
};
}  // namespace

// The catalog of a volume whose snapshot is its image file checks that the image holds data, as
// it checks that a mounted snapshot holds more than "lost+found", and reports the image's blocks
// as the volume's used bytes; an empty image fails with the empty-snapshot event, naming it.
TEST_F(AcceptanceBlockLevelFixtures, CatalogOfAnImageSnapshotChecksTheImage)
{
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", img})) << home.Err();
    ASSERT_EQ(0, Catalog(7001)) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
    EXPECT_EQ(1u, home.CollectedPaths(1).count(img)) << testing::PrintToString(home.CollectedPaths(1));
    // The volume's used bytes are the image's, not those of the file system that holds it.
    struct stat snapshotStatus;
    ASSERT_EQ(0, ::stat((home.Home() + "/Snapshots/7001/1").c_str(), &snapshotStatus));
    const std::string details = FirstCall(home.JournalCalls(7001, "setXmlBlob"));
    EXPECT_TRUE(Contains(details, "usedBytes=\\\"" + std::to_string(uint64_t(snapshotStatus.st_blocks) * 512) +
                                      "\\\" usedFiles=\\\"0\\\""))
        << details;

    CTempAgentHome::WriteFile(img, "");
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7002", "--source", img})) << home.Err();
    ASSERT_EQ(4, Catalog(7002)) << home.Out() << home.Err();
    const std::string snapshot = home.Home() + "/Snapshots/7002/1";
    EXPECT_TRUE(Contains(home.Err(), "VerifySnap failed for snap path[" + snapshot + "] as empty image file")) << home.Err();
    EXPECT_TRUE(Contains(FirstCall(home.JournalCalls(7002, "setPendingCause")), "0x0600003a"))
        << testing::PrintToString(home.Journal(7002));
}

// An incremental copy asks the archive manager for the snapshot jobs never copied; without its
// catalog the copy fails, names the catalog's file and says the step that records it.
TEST_F(AcceptanceBlockLevelFixtures, IncrementalCopyWithoutTheArchiveManagersCatalogNamesIt)
{
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", img})) << home.Err();
    std::string out, err;
    ASSERT_EQ(0, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "diff", "--old", img, "--new", home.Home() + "/Snapshots/7001/1", "--volume",
                             img, "--out", home.Base() + "/7001.bmp"},
                            out, err, nullptr))
        << err;
    ASSERT_EQ(0, RunProgram({SKERRO_BLKBITMAP_PROGRAM, "store", "--job", "7001", "--file", home.Base() + "/7001.bmp"}, out, err, nullptr))
        << err;
    const std::vector<std::string> copy = {"-snaptape", "-attrEx", "16", "-sjid", "7001", "-dm", "dm1", "-jt", "5:4:1"};
    ASSERT_EQ(4, home.Scan(8001, 2, copy)) << home.Out() << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "Cannot tell which snapshot jobs before job 7001 are not yet copied: the archive manager's catalog [" +
                                         home.Home() + "/Server/archivemanager.json] cannot be read: No such file or directory\n"))
        << home.Err();
    EXPECT_FALSE(Contains(home.Err(), "un-materialized")) << home.Err();
    // The step left out, as a missing bitmap says its own.
    EXPECT_TRUE(Contains(home.Err(), "\n  what to do: Record the snapshot job's archive files first: skerro-admin archive-manager job --job "
                                     "7001 --data-mover <data mover> --app 2:17 --archive-file <id>:1:<time>"))
        << home.Err();

    // With the catalog: no job left uncopied, no block changed, so the library writes nothing.
    ASSERT_EQ(0, home.Admin({"archive-manager", "job", "--job", "7001", "--data-mover", "dm1"})) << home.Err();
    ASSERT_EQ(4, home.Scan(8002, 2, copy)) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Err(), "are not yet copied")) << home.Err();
    EXPECT_EQ("ArMgr::getUnMaterializedSnaps 17 7001 2", FirstCall(home.JournalCalls(8002, "ArMgr::getUnMaterializedSnaps")));
    EXPECT_TRUE(Contains(FirstCall(home.JournalCalls(8002, "setPendingCauseAndCriticalEvent")), "0x1100006d"))
        << testing::PrintToString(home.Journal(8002));
}
