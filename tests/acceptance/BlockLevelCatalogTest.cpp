// Block-level snapshot catalogs as a user runs them: skerro-admin takes the snapshot job's
// snapshots, skerro catalogs them ("-snap -BlockLevel"), with file-level metadata
// ("-blkMetaData 1") or without it (each volume stands as its root item alone).
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "AcceptanceHome.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/Storage/CSnapJobFixture.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first journal line of the call, or "".
std::string FirstCall(const std::vector<std::string>& calls) { return calls.empty() ? "" : calls.front(); }

class AcceptanceBlockLevelCatalog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t = home.Tree();
        // The tree has one file at the top and one in a subfolder, so the metadata test can tell a
        // full walk from a listing of the top level.
        ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/a/f1", "one\n");
        CTempAgentHome::WriteFile(t + "/f2", "two\n");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    }

    // Runs a full (level 1) catalog, which is why the tests read the collected paths of level 1.
    // The extra options go behind the common ones; without "-blkMetaData" the catalog runs without
    // file-level metadata.
    int Catalog(long long job, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"-snap", "-BlockLevel", "--snapRefTime", "1000", "-dm", "dm1", "-attrEx", "16"};
        args.insert(args.end(), extra.begin(), extra.end());
        return home.Scan(job, 1, args);
    }

    AcceptanceHome home;
    std::string t;
};
}  // namespace

TEST_F(AcceptanceBlockLevelCatalog, WithoutMetadataEachVolumeIsItsRootItem)
{
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", t})) << home.Err();
    // A raw-device volume is reported, never measured.
    ASSERT_EQ(0, ::mkdir((home.Base() + "/raw").c_str(), 0755));
    // Flag 1 makes this second volume a raw one. The source is an empty folder that stands in for
    // a device; the checks on the job details below tell the two volumes apart by this path.
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", home.Base() + "/raw", "--flags", "1"})) << home.Err();
    // If the catalog wrote over the old file without cutting it off, the tail of this text would
    // remain behind the new document and spoil the parse below.
    CTempAgentHome::WriteFile(home.Results() + "/IdxConfig_7001.xml", "left by an earlier run, longer than the new one .......\n");
    ASSERT_EQ(0, Catalog(7001)) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();

    // The index configuration is rewritten and parses back.
    CNMessageBase config(CNMessageBase::eFamilyWex, CNMessageBase::eTypeFsBlockBackupConfig);
    ASSERT_EQ(0, config.unserialize(CTempAgentHome::ReadFile(home.Results() + "/IdxConfig_7001.xml")));
    std::string version;
    // metadata starts at -1 because 0 is the value expected: a getter that left it untouched would
    // otherwise pass. The other two expect non-zero values, so 0 serves as their start.
    int64_t snapJob = 0, type = 0, metadata = -1;
    EXPECT_EQ(0, config.getstring(1, version));
    EXPECT_EQ(0, config.getint64(2, snapJob));
    EXPECT_EQ(0, config.getint64(3, type));
    EXPECT_EQ(0, config.getint64(4, metadata));
    EXPECT_EQ("Version1", version);
    EXPECT_EQ(7001, snapJob);
    EXPECT_EQ(1, type);
    EXPECT_EQ(0, metadata);

    // Only the volume's root in the collect file.
    const std::map<std::string, int> items = home.CollectedPaths(1);
    // The volume's root is the item, and the file f2 directly below it must not appear. The
    // metadata test expects the opposite for f2.
    EXPECT_EQ(1u, items.count(t)) << testing::PrintToString(items);
    EXPECT_EQ(0u, items.count(t + "/f2")) << testing::PrintToString(items);

    const std::vector<std::string> journal = home.Journal(7001);
    std::vector<std::string> fields;
    // FirstCall yields an empty string when the job sent no such call; the assertions here and on
    // the field count then stop the test before fields[2] is read.
    ASSERT_TRUE(CJobJournal::SplitFields(FirstCall(home.JournalCalls(7001, "setXmlBlob")), fields)) << testing::PrintToString(journal);
    ASSERT_EQ(3u, fields.size());
    CNMessageBase details(CNMessageBase::eFamilyJobManager, CNMessageBase::eTypeBkpJobDetailsXml);
    ASSERT_EQ(0, details.unserialize(fields[2])) << fields[2];
    CNMessageBasePtr job = details.getobject(16);
    ASSERT_TRUE(job) << fields[2];
    const std::vector<CNMessageBasePtr> volumes = job->getlistobject(13);
    // One entry for each snapshot taken above: the tree and the raw volume.
    ASSERT_EQ(2u, volumes.size()) << fields[2];
    for (const CNMessageBasePtr& volume : volumes)
    {
        std::string source;
        // The start values of -1 keep an unread field from looking like the zero that a raw volume
        // reports.
        int64_t bytes = -1, files = -1, measured = -1;
        ASSERT_EQ(0, volume->getstring(1, source));
        ASSERT_EQ(0, volume->getint64(3, bytes));
        ASSERT_EQ(0, volume->getint64(4, files));
        ASSERT_EQ(0, volume->getint64(7, measured));
        const bool raw = source == home.Base() + "/raw";
        EXPECT_EQ(raw ? 0 : 1, measured) << source;
        // Works in both directions: the raw volume must report zero bytes and zero files, while
        // for the tree at least one of the two must differ from zero.
        EXPECT_EQ(raw, bytes == 0 && files == 0) << source << " " << bytes << " " << files;
    }
    const std::string phase = FirstCall(home.JournalCalls(7001, "concatPhaseParams"));
    EXPECT_TRUE(Contains(phase, " -hloff -BlockLevel -attrEx 16")) << phase;
    // The option appears in the phase parameters only with metadata; the next test finds it
    // between "-BlockLevel" and "-attrEx 16".
    EXPECT_FALSE(Contains(phase, "-MetaDataEnabled")) << phase;
}

// Same tree and same options as the test before except for "-blkMetaData 1", so the files in the
// item list are the effect of that one option.
TEST_F(AcceptanceBlockLevelCatalog, WithMetadataTheSnapshotIsScannedFully)
{
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7002", "--source", t})) << home.Err();
    ASSERT_EQ(0, Catalog(7002, {"-blkMetaData", "1"})) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
    const std::map<std::string, int> items = home.CollectedPaths(1);
    EXPECT_EQ(1u, items.count(t + "/f2")) << testing::PrintToString(items);
    EXPECT_EQ(1u, items.count(t + "/a/f1")) << testing::PrintToString(items);
    EXPECT_TRUE(Contains(FirstCall(home.JournalCalls(7002, "concatPhaseParams")), " -BlockLevel -MetaDataEnabled -attrEx 16"));
}

TEST_F(AcceptanceBlockLevelCatalog, AnEmptySnapshotFailsUnlessTheSettingSaysExactlyTrue)
{
    // The tree holds only "lost+found".
    for (const char* entry : {"/a/f1", "/f2"})
        ASSERT_EQ(0, ::unlink((t + entry).c_str()));
    // rmdir removes only an empty folder, so the file in it had to be unlinked first.
    ASSERT_EQ(0, ::rmdir((t + "/a").c_str()));
    ASSERT_EQ(0, ::mkdir((t + "/lost+found").c_str(), 0700));
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7003", "--source", t})) << home.Err();
    // A null setting means that the key is absent. Only the lower-case "true" lets the empty
    // snapshot through; "TRUE" and "yes" count as not set.
    const struct
    {
        const char* setting;
        bool fails;
    } cases[] = {{nullptr, true}, {"TRUE", true}, {"yes", true}, {"true", false}};
    // Each case takes the next job number, 7003 to 7006, so that it has its own snapshot and its
    // own journal and cannot find the pending cause of the case before.
    long long job = 7003;
    for (const auto& c : cases)
    {
        // The whole file is rewritten for each case, so no earlier value survives. For the null
        // setting it is written empty.
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini",
                                  c.setting ? std::string("[FileSystemAgent]\nsBlockLevelEnableEmptyMountBackup=") + c.setting + "\n" : "");
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", std::to_string(job), "--source", t})) << home.Err();
        // The failed scan ends with exit code 4, not the 1 or 2 of a job that could not start.
        ASSERT_EQ(c.fails ? 4 : 0, Catalog(job)) << home.Out() << home.Err();
        const std::string label = c.setting ? c.setting : "(absent)";
        EXPECT_EQ(c.fails, Contains(home.Out() + home.Err(), "scan phase failed")) << label << home.Out() << home.Err();
        // A successful run need not have made the call at all: FirstCall then returns an empty
        // string, which does not contain the code.
        EXPECT_EQ(c.fails, Contains(FirstCall(home.JournalCalls(job, "setPendingCause")), "0x0600003a")) << label
                                                                                                    << testing::PrintToString(home.Journal(job));
        ++job;
    }
}

// A block-level subclient whose volume is an image file: its catalog lists the folders above the
// image as ancestors and the image as its item, never as a folder, and the summary counts what the
// collect files hold. A catalog of it without -BlockLevel is file-level, and says so before it runs.
TEST(AcceptanceBlockLevelImageCatalog, TheImageIsNoAncestorFolderAndAFileLevelCatalogIsWarned)
{
    // Both cases use the same block-level subclient and differ only in the catalog's options, so
    // the warning depends on the missing "-BlockLevel" alone.
    const struct
    {
        const char* name;
        std::vector<std::string> kind;  // the catalog's job options beside "-snap"
        bool warned;
    } cases[] = {
        {"block-level catalog", {"-BlockLevel", "-attrEx", "16"}, false},
        {"catalog without -BlockLevel", {}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const std::string img = home.Tree() + "/volume.img";
        // An ordinary file plays the volume, so the content path of the subclient is itself a file
        // and not a folder.
        CTempAgentHome::WriteFile(img, std::string(32768, 'a'));
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", img, "--option",
                                 "blockLevelBackup=1"}))
            << home.Err();
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", img})) << home.Err();
        std::vector<std::string> args = {"-snap", "--snapRefTime", "1000", "-dm", "dm1"};
        args.insert(args.end(), c.kind.begin(), c.kind.end());
        ASSERT_EQ(0, home.Scan(7001, 1, args)) << home.Out() << home.Err();
        // The summary and the warning are both checked in the standard error of this scan.
        const std::string err = home.Err();

        std::vector<std::string> markers;
        const std::map<std::string, int> items = home.CollectedPaths(1, &markers);
        // The whole map is compared, so any further item would fail the test, as would the image
        // listed twice.
        EXPECT_EQ((std::map<std::string, int>{{img, 1}}), items);
        size_t ancestors = 0;
        for (const std::string& marker : markers)
            if (marker.compare(0, 3, "?f?") == 0)
            {
                ++ancestors;
                // The path behind the three marker characters must be the beginning of the tree's
                // path. With a tree "/tmp/x", the marker "?f?/tmp" compares the first 4 characters
                // and passes; "?f?/tmp/x/volume.img" is longer than the tree and fails.
                EXPECT_TRUE(home.Tree().compare(0, marker.size() - 3, marker.substr(3)) == 0) << marker;
            }
        EXPECT_EQ(0, std::count(markers.begin(), markers.end(), "?f?" + img)) << testing::PrintToString(markers);
        // The image carries the "?F?" marker exactly once, while the line before allows it no
        // "?f?" marker, the one the ancestors have.
        EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "?F?" + img)) << testing::PrintToString(markers);
        // The number of ancestors depends on how deep the temporary home lies, so it is taken from
        // the markers counted above. The folder count itself stays 0, because ancestors are not
        // content.
        EXPECT_EQ("0 (and " + std::to_string(ancestors) + " above the content, listed as ancestors)", SummaryValue(err, "folders"))
            << err;
        EXPECT_EQ("1", SummaryValue(err, "items to back up")) << err;

        const std::string warning = "skerro: warning: subclient 2:17 is set for block level (option blockLevelBackup=1), but "
                                    "this catalog is file-level: add -BlockLevel for the block-level catalog of its volumes "
                                    "(see --help)\n";
        EXPECT_EQ(c.warned, Contains(err, warning)) << err;
        // Counting a short piece of the text also catches a warning given twice, or one worded
        // differently in the case that expects none.
        EXPECT_EQ(c.warned ? 1u : 0u, AcceptanceHome::CountOf(err, "is set for block level")) << err;
    }
}

// A block-level subclient whose content holds a raw device beside two folders: the snapshot job
// took snapshots of the folders and lists the device among its raw devices ("rawDevices" of its
// snapjob.json), and the catalog takes the device as a raw item. Content that is neither in a
// snapshot nor a raw device of the job still fails the catalog, never read live.
TEST(AcceptanceBlockLevelRawDevice, ARawDeviceOfTheSnapshotJobIsContentOfTheCatalog)
{
    // The control case lists the device without having it as content, and the last case does the
    // reverse. Together they show that the device becomes an item only when both hold.
    const struct
    {
        const char* name;
        bool deviceInContent;
        bool deviceListed;  // among the snapshot job's raw devices
        int exit;
    } cases[] = {
        {"folders alone (control)", false, true, 0},
        {"folders and the raw device", true, true, 0},
        {"a device the job does not list", true, false, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const std::string t = home.Tree();
        // The device lies beside the tree and not in it, so neither folder's snapshot can contain
        // it.
        const std::string device = home.Base() + "/raw.dev";
        for (const char* folder : {"/a", "/b"})
        {
            ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755));
            CTempAgentHome::WriteFile(t + folder + "/f", "data\n");
        }
        CTempAgentHome::WriteFile(device, std::string(65536, '\0'));
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", t + "/a",
                                        "--content", t + "/b", "--option", "blockLevelBackup=1"};
        // Only the content of the subclient changes here. The device file exists in all cases, so
        // its presence on disk decides nothing.
        if (c.deviceInContent)
            add.insert(add.end(), {"--content", device});
        ASSERT_EQ(0, home.Admin(add)) << home.Err();
        // Both snapshots belong to job 123. The device gets none, which leaves the job's raw
        // device list as the only way to account for it.
        for (const char* folder : {"/a", "/b"})
            ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "123", "--source", t + folder})) << home.Err();
        // This has to follow the snapshots: the job's record is loaded as they left it, only its
        // raw device list is replaced, and the record is saved back with the snapshots still in
        // it.
        if (c.deviceListed)
        {
            CSnapJobFixture fixture;
            ASSERT_FALSE(CSnapJobFixture::Load(123, fixture).IsError());
            fixture.rawDevices = {device};
            ASSERT_FALSE(fixture.Save(123).IsError());
        }
        EXPECT_EQ(c.exit, home.Scan(123, 2, {"-snap", "-BlockLevel", "--snapRefTime", "1000", "-dm", "dm1", "-attrEx", "16"}))
            << home.Out() << home.Err();
        // The level matches the incremental scan above. After a failed catalog the map stays empty
        // and the collect files are not read, so the counts below expect 0.
        const std::map<std::string, int> items = c.exit == 0 ? home.CollectedPaths(2) : std::map<std::string, int>();
        // The condition covers both parts before the question mark: 1 is expected only when the
        // catalog succeeds and the device is content. In the control case the device is listed but
        // must not appear.
        EXPECT_EQ(c.exit == 0 && c.deviceInContent ? 1u : 0u, items.count(device)) << testing::PrintToString(items);
        EXPECT_EQ(c.exit == 0 ? 1u : 0u, items.count(t + "/a")) << testing::PrintToString(items);
        // One uncovered content path fails the whole catalog, although both folders have their
        // snapshots, and the message names the device as the cause.
        EXPECT_EQ(c.exit != 0, Contains(home.Err(), "No snapshot of job 123 holds the content [" + device + "]")) << home.Err();
    }
}
