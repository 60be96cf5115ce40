#include "Base/FXErrorUtil.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

// A non-full job whose last jobs left incomplete large files in the index; the index's answer
// is the stand-in's fixture for subclient 17.
class IncompleteFileBrowseTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        ServerFile("subclients/2_17.json", "{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\"}");
        ServerFile("clients/client1.json", "{\"name\":\"client1\",\"id\":\"5\"}");
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        ASSERT_FALSE(Parse(Standard({"-jilf", "4000"})).IsError());
        ASSERT_FALSE(job->Configure().IsError());
        job->EndAliveThread();
        list = job->GetResultFolderForSubclient() + "/Failures.qdf";
        ASSERT_FALSE(CAgentHome::EnsureFolder(job->GetResultFolderForSubclient()).IsError());
    }

    void Index(const std::string& files, const std::string& fail = "")
    {
        ServerFile("index/17.json", "{\"incompleteFiles\":[" + files + "],\"fail\":{" + fail + "}}");
    }

    // The two cleanup steps; answers the incomplete-files status they leave.
    bool Browse()
    {
        EXPECT_FALSE(job->Cleanup_IncompleteLargeFileBrowse().IsError());
        EXPECT_FALSE(job->Cleanup_IncompleteLargeFileBrowseResponse().IsError());
        return callback->DidQueryIndexForIncompleteFilesSucceed();
    }

    std::string list;
};

TEST_F(IncompleteFileBrowseTest, BrowsedFilesFollowTheListedOnesAndTheStatusIsSet)
{
    CTempAgentHome::WriteFile(list, "/data/old:5\n");
    Index("\"/data/big1\",\"/data/big 2\",\"/data/big3\"");
    EXPECT_TRUE(Browse());
    EXPECT_EQ("/data/old:5\n/data/big1:774\n/data/big 2:774\n/data/big3:774\n", CTempAgentHome::ReadFile(list));
    EXPECT_TRUE(log.Has(0, "Index returned [3] incomplete extent files"));

    // An index without incomplete files leaves the list as it was (made when missing).
    ::unlink(list.c_str());
    Index("");
    EXPECT_TRUE(Browse());
    EXPECT_EQ("", CTempAgentHome::ReadFile(list));
}

// A browse that did not end well leaves the status clear: the job manager never hears that the
// incomplete files were handled.
TEST_F(IncompleteFileBrowseTest, FailedOrStoppedBrowseLeavesTheStatusClear)
{
    struct Case
    {
        const char* name;
        std::string files, fail;
        bool quit;
        uint32_t code;
    } cases[] = {
        {"index fails", "\"/data/big1\"", "\"BrowseIndexForFileExtentFailures\":\"59\"", false, 59},
        {"job told to quit", "\"/data/big1\"", "", true, 995},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Index(c.files, c.fail);
        if (c.quit)
            callback->Abort();
        log.Clear();
        EXPECT_FALSE(Browse());
        EXPECT_TRUE(log.HasPart(-1, "Failed to browse the index for incomplete files, error="));
        EXPECT_TRUE(log.HasPart(-1, "Browse for incomplete large files failed, ignoring, error=["));
    }

    // The list cannot be opened (a folder in its place): the task ends in error.
    Index("\"/data/big1\"");
    ::unlink(list.c_str());
    ::mkdir(list.c_str(), 0750);
    job = std::make_shared<CTestKindFileSystemJob>();
    job->SetScanJobCallback(callback = std::make_shared<FsCallback>(journal));
    job->contentHook = [](const std::string&) { return CZuError::Success(); };
    ASSERT_FALSE(Parse(Standard({"-jilf", "4000"})).IsError());
    ASSERT_FALSE(job->Configure().IsError());
    log.Clear();
    EXPECT_FALSE(Browse());
    EXPECT_TRUE(log.Has(-1, "Failed to open failures file, FileName=[" + list + "]"));
}

// When the failed files come from the index the list is never read, so nothing is browsed into
// it and no success is reported; without "jilf" nothing is browsed either.
TEST_F(IncompleteFileBrowseTest, NothingIsBrowsedThatWouldNotBeRetried)
{
    Index("\"/data/big1\"");
    Bag()->Write("JO:idFailedFilesInIndex", true);
    EXPECT_FALSE(Browse());
    EXPECT_FALSE(FXFile::DoesFileExist(list));
    EXPECT_TRUE(log.HasPart(1, "Incomplete large files are not browsed"));

    Bag()->Write("JO:idFailedFilesInIndex", false);
    Bag()->Write("JO:lastJobWithIncompleteFiles", uint64_t(0));
    EXPECT_FALSE(Browse());
    EXPECT_FALSE(FXFile::DoesFileExist(list));

    // A path that would break the list into two lines is not listed.
    Bag()->Write("JO:lastJobWithIncompleteFiles", uint64_t(4000));
    Index("\"/data/a\\n/etc/shadow\",\"/data/b\"");
    EXPECT_TRUE(Browse());
    EXPECT_EQ("/data/b:774\n", CTempAgentHome::ReadFile(list));
}
