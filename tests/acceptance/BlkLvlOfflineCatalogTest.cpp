// The offline catalog of a block-level backup as a user runs it: the backed-up volumes' images
// lie in the agent home, the index knows each volume's pseudo-snapshot archive file, and skerro
// catalogs job 7000 ("-BlkOfflineCat -srcJob 7000"): the images are mounted, scanned under their
// source paths into one index document file per volume, and unmounted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AcceptanceHome.h"
#include "Platform/IndexTransmitter/CIdxLogWriterInitArchiveFile.h"
#include "Platform/JobManager/CJobJournal.h"

namespace
{
// The same number stands as text in the "/Jobs/7101" paths of the fixture and in the message the
// last test expects, so a change here has to be made there too.
const long long kJob = 7101;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An empty archiveFile leaves the advancedData element out altogether, which is how the failure
// test builds an item the catalog cannot map to an image.
std::string Item(const std::string& name, const std::string& archiveFile)
{
    return "<items name=\"" + name + "\">" +
           (archiveFile.empty() ? std::string() : "<advancedData archiveFileId=\"" + archiveFile + "\"/>") + "</items>";
}

class AcceptanceBlkLvlOfflineCatalog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/vol/a",
                                 "--content", "/vol/b"}))
            << home.Err();
        // Job 7000 owns one archive file of type "1", which lets the catalog go on to the index.
        // The last test replaces this file with type "6" and the catalog stops before it browses.
        CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                                  "{\"jobs\":[{\"jobId\":\"7000\",\"archiveFiles\":[{\"id\":\"5000\",\"type\":\"1\"}]}]}");
        // The folder names are the archive file ids the scripted index hands out, so an item with
        // id 61 is served from images/61. There is no folder 63, and the failure test relies on
        // that.
        for (const char* image : {"61", "62"})
        {
            const std::string folder = home.Home() + "/LiveMount/images/" + image;
            ASSERT_EQ(0, ::system(("mkdir -p '" + folder + "/d'").c_str()));
            CTempAgentHome::WriteFile(folder + "/d/file" + image, "data\n");
        }
        // ScriptIndex puts browse.xml into this folder before any scan of the job has run, so the
        // folder is made here.
        ASSERT_EQ(0, ::system(("mkdir -p '" + home.Home() + "/Jobs/7101'").c_str()));
    }

    // The index answers the volumes' browse with these items (in this order).
    void ScriptIndex(const std::string& items, const std::string& responseAttributes = "respType=\"1\"")
    {
        // responseAttributes is pasted unescaped into the opening responses element, and the
        // closing bracket is added after it. A caller can therefore close that element itself and
        // begin an errors child: the "index maintenance" case ends its text with a slash, and the
        // bracket added here completes the child.
        CTempAgentHome::WriteFile(home.Home() + "/Jobs/7101/browse.xml",
                                  "<IdxBrowseScript><browse operation=\"0\"><databrowse_BrowseResponseList><responses " +
                                      responseAttributes + "><result>" + items +
                                      "</result></responses></databrowse_BrowseResponseList></browse></IdxBrowseScript>");
    }

    // Each call runs the same job number, so a second call in one test meets the results folder
    // and the journal that the first one left.
    int Catalog() { return home.Scan(kJob, 2, {"-BlkOfflineCat", "-srcJob", "7000", "-d", "dm1", "-cn", "c1"}); }

    std::vector<std::string> Fields(const std::string& line)
    {
        std::vector<std::string> fields;
        // EXPECT and not ASSERT, because the ASSERT macros of gtest return without a value and
        // this function returns one.
        EXPECT_TRUE(CJobJournal::SplitFields(line, fields)) << line;
        return fields;
    }

    AcceptanceHome home;
};
}  // namespace

TEST_F(AcceptanceBlkLvlOfflineCatalog, MountsScansIntoTheIndexAndKeepsTheImage)
{
    // The index answers with b before a, so the mount order checked below can only come from the
    // catalog's own sorting and not from the order of the answer.
    ScriptIndex(Item("/vol/b", "62") + Item("/vol/a", "61"));
    ASSERT_EQ(0, Catalog()) << home.Out() << home.Err();
    const std::vector<std::string> journal = home.Journal(kJob);
    const std::vector<std::string> mounts = home.JournalCalls(kJob, "QDSnapClientAPI::mountVolumes");
    // The count is asserted, not just expected, because the next lines index both entries.
    ASSERT_EQ(2u, mounts.size()) << ::testing::PrintToString(journal);
    EXPECT_EQ("61", Fields(mounts[0])[1]);  // "/vol/a/" before "/vol/b/"
    EXPECT_EQ("62", Fields(mounts[1])[1]);
    EXPECT_EQ(2u, home.JournalCalls(kJob, "QDSnapClientAPI::unmountVolumes").size());

    for (const std::string& volume : std::vector<std::string>{"61", "62"})
    {
        // The document file's name is derived from the volume's archive file id, so 61 and 62 give
        // two separate files.
        const std::vector<std::string> documents =
            CTempAgentHome::ReadLines(home.Results() + "/" + CIdxLogWriterInitArchiveFile::DocumentFileName(std::stoull(volume)));
        bool bFound = false;
        // The line must hold the source path: for 61 that is "/vol/a/d/file61", although the file
        // was read from below LiveMount/images/61.
        for (const std::string& line : documents)
            bFound = bFound || Contains(line, std::string("/vol/") + (volume == "61" ? "a" : "b") + "/d/file" + volume);
        EXPECT_TRUE(bFound) << volume << "\n" << ::testing::PrintToString(documents);
    }
    // A finished catalog leaves DirChange.qdf and no DCTmp.qdf. The failure test checks that a
    // failed one leaves no DCTmp.qdf either and does not touch DirChange.qdf.
    EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/DirChange.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/DCTmp.qdf"));
    const std::vector<std::string> phase = home.JournalCalls(kJob, "concatPhaseParams");
    ASSERT_FALSE(phase.empty());
    // The scan entry adds the reference time after the callback's own text; the action is 3 (set).
    EXPECT_EQ(0u, phase.back().rfind("concatPhaseParams \" -BlkOfflineCat -r ", 0)) << phase.back();
    // The last two characters are a blank and the action. The time after "-r" varies from run to
    // run, so only the start and the end of the call are compared.
    EXPECT_EQ(" 3", phase.back().substr(phase.back().size() - 2));
    EXPECT_EQ(std::vector<std::string>{"requestPostOpsPhase 2"}, home.JournalCalls(kJob, "requestPostOpsPhase"));

    // The next catalog takes this image as its previous one.
    ASSERT_EQ(0, Catalog()) << home.Out() << home.Err();
    // The second run has the same results folder, so the DirChange.qdf it reports as the previous
    // one is the file the first run kept.
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(kJob), "DirChange.qdf is set as previous job dir change"));
    AcceptanceHome::Outcome("two volumes mounted in byte order, indexed per volume, unmounted; image kept");
}

TEST_F(AcceptanceBlkLvlOfflineCatalog, FailuresMountNothingOrUnmountWhatWasMountedAndKeepTheOldImage)
{
    // A good catalog comes first, so that there is an older image for the failures to preserve.
    ScriptIndex(Item("/vol/a", "61") + Item("/vol/b", "62"));
    ASSERT_EQ(0, Catalog()) << home.Out() << home.Err();
    const std::string image = CTempAgentHome::ReadFile(home.Results() + "/DirChange.qdf");
    // Without this check an image missing from the start would compare equal to one missing after
    // the failure.
    ASSERT_FALSE(image.empty());

    struct Case
    {
        const char* name;
        std::string items;
        std::string attributes;
        // Expected number of mounts and of unmounts alike: what was mounted before the failure has
        // to be released again.
        size_t mounts;
        std::string logged;
    };
    // In the last case image 61 mounts and 63 has no folder, so one mount is made and one must be
    // undone. The other two fail before the first mount.
    const std::vector<Case> cases = {
        {"index maintenance", "", "respType=\"3\"><errors errorCode=\"10\"/", 0, "Index maintenance in progress"},
        {"item without archive file", Item("/vol/a", ""), "respType=\"1\"", 0,
         "Archive file information not found for item [/vol/a]"},
        {"second image missing", Item("/vol/a", "61") + Item("/vol/b", "63"), "respType=\"1\"", 1,
         "Failed get volume snaps for volume [/vol/b/]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The journal still holds the calls of the run before, for example the two mounts of the
        // good catalog. Without the removal they would be added to this case's counts.
        CJobJournal::Remove(kJob);
        ScriptIndex(c.items, c.attributes);
        Catalog();
        EXPECT_EQ(c.mounts, home.JournalCalls(kJob, "QDSnapClientAPI::mountVolumes").size());
        EXPECT_EQ(c.mounts, home.JournalCalls(kJob, "QDSnapClientAPI::unmountVolumes").size());
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(kJob), c.logged));
        EXPECT_EQ(image, CTempAgentHome::ReadFile(home.Results() + "/DirChange.qdf"));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/DCTmp.qdf"));
    }
}

TEST_F(AcceptanceBlkLvlOfflineCatalog, SourceJobWithoutDataArchiveFileStopsBeforeTheIndex)
{
    CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                              "{\"jobs\":[{\"jobId\":\"7000\",\"archiveFiles\":[{\"id\":\"5000\",\"type\":\"6\"}]}]}");
    // A usable answer lies ready, so the missing Browse call below shows that the job stopped by
    // itself and not for want of an index answer.
    ScriptIndex(Item("/vol/a", "61"));
    Catalog();
    // The message names the catalog job, 7101, and not the source job 7000 whose archive files
    // were looked up.
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.Journal(kJob), "Unable to get the list of data archive files for job 7101"))
        << ::testing::PrintToString(home.Journal(kJob));
    EXPECT_TRUE(home.JournalCalls(kJob, "IdxBrowseClient::Browse").empty());
    EXPECT_TRUE(home.JournalCalls(kJob, "QDSnapClientAPI::mountVolumes").empty());
}
