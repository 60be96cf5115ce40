#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Content/WellKnownFolderImpl.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CSubclientContent.h"
#include "support/ChildProcess.h"
#include "unixjob/TrueUpJobFixture.h"

using namespace unixjob;

namespace
{
std::vector<std::string> TemporaryViews(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().compare(0, 13, "ScanView.txt.") == 0)
            names.push_back(entry.path().filename().string());
    return names;
}
} // namespace

class ScanViewTest : public UnixJobTest
{
protected:
    void WithContent(const std::list<std::string>& content)
    {
        Configured();
        job->SetContentForTest(content);
        Bag()->Write("SC:FSIScanEngine", true);
    }
    CScanContentConfiguration& Configuration() { return *job->GetSubclientContent()->GetConfiguration(); }
    std::string View() { return CTempAgentHome::ReadFile(InFolder("ScanView.txt")); }
};

// The view of a successful job: seven sections in order, one line per entry, none for an empty list.
TEST_F(ScanViewTest, ASuccessfulJobLeavesItsViewOnlyAtTheEndOfItsCleanup)
{
    WithContent({"/data/a", "/data/b"});
    Configuration().ScanContentExceptions = {"/data/a/tmp"};
    Configuration().Filters = {"*.o"};
    Configuration().SystemFilters = {"/proc"};
    CTempAgentHome::WriteFile(InFolder("ScanView.txt"), "ClientContent||F||/old\n");
    ASSERT_FALSE(half->ProcessScanContent_WriteInformation().IsError());
    EXPECT_EQ("ClientContent||F||/old\n", View());  // the earlier job's view until the cleanup ends
    ASSERT_FALSE(half->Cleanup_PostCleanup().IsError());
    EXPECT_EQ("ClientContent||F||/data/a\nClientContent||F||/data/b\nException||F||/data/a/tmp\nClientFilters||F||*.o\n"
              "SystemFilters||F||/proc\n",
              View());
    EXPECT_TRUE(TemporaryViews(folder).empty());

    // Every section, in its order; a path holding "||" is written as it is.
    Configuration().NewContent = {"/new"};
    Configuration().FilterExceptions = {"*.keep"};
    Configuration().SpecialContentFilters = {"/x||y"};
    ASSERT_FALSE(half->ProcessScanContent_WriteInformation().IsError());
    ASSERT_FALSE(half->Cleanup_PostCleanup().IsError());
    EXPECT_EQ("ClientContent||F||/data/a\nClientContent||F||/data/b\nException||F||/data/a/tmp\nNewClientContent||F||/new\n"
              "ClientFilters||F||*.o\nClientFilters||E||*.keep\nSystemFilters||F||/proc\nClientFilters||S||/x||y\n",
              View());
}

// A failed job leaves the earlier view byte for byte, so the next job still sees the change.
TEST_F(ScanViewTest, AFailedJobLeavesTheEarlierViewAndNoTemporaryFile)
{
    for (bool failPhase : {false, true})
    {
        SCOPED_TRACE(failPhase);
        WithContent({"/data/changed"});
        const std::string earlier = "ClientContent||F||/data/old\nClientFilters||F||*.o\n";
        CTempAgentHome::WriteFile(InFolder("ScanView.txt"), earlier);
        ASSERT_FALSE(half->ProcessScanContent_WriteInformation().IsError());
        // A retry pass writes its own view; the first pass's is dropped.
        ASSERT_FALSE(half->ProcessScanContent_WriteInformation().IsError());
        EXPECT_EQ(1u, TemporaryViews(folder).size());
        if (failPhase)
            job->FailPhase();
        else
            job->FailJob();
        ASSERT_FALSE(half->Cleanup_PostCleanup().IsError());
        EXPECT_EQ(earlier, View());
        EXPECT_TRUE(TemporaryViews(folder).empty());
    }
    // A job destroyed before its cleanup leaves no temporary file either.
    WithContent({"/data"});
    ASSERT_FALSE(half->ProcessScanContent_WriteInformation().IsError());
    half.reset();
    EXPECT_TRUE(TemporaryViews(folder).empty());
}

// The next job decides from the view whether the content changed. A view that cannot be
// written fails the pass (the file system takes no more of it: a file-size limit), and one that
// cannot be put in place fails the cleanup; the earlier view stays either way.
TEST_F(ScanViewTest, AViewThatCannotBeWrittenOrPutInPlaceFailsTheJob)
{
    WithContent({"/data/a", "/data/b"});
    const std::string earlier = "ClientContent||F||/data/old\n";
    CTempAgentHome::WriteFile(InFolder("ScanView.txt"), earlier);
    ChildResult child = RunInChild([this]() -> std::string {
        struct rlimit limit = {8, 8};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "no limit";
        signal(SIGXFSZ, SIG_IGN);
        CZuError error = half->ProcessScanContent_WriteInformation();
        return error.IsError() ? error.AsString() : "success";
    });
    ASSERT_TRUE(child.finished) << child.signal;
    EXPECT_NE("success", child.text) << "a pass succeeded without its view";
    EXPECT_NE(std::string::npos, child.text.find(InFolder("ScanView.txt"))) << child.text;
    EXPECT_EQ(earlier, View());

    ASSERT_FALSE(half->ProcessScanContent_WriteInformation().IsError());
    static const CAtomicFileWriter::SOps ops = {&::fsync, [](const char* from, const char* to) {
                                                    if (std::string(to).find("/ScanView.txt") != std::string::npos)
                                                    {
                                                        errno = EIO;
                                                        return -1;
                                                    }
                                                    return ::rename(from, to);
                                                }};
    CAtomicFileWriter::SetOpsForTest(&ops);
    CZuError error = half->Cleanup_PostCleanup();
    CAtomicFileWriter::SetOpsForTest(nullptr);
    ASSERT_TRUE(error.IsError()) << "the cleanup succeeded without putting the view in place";
    EXPECT_NE(std::string::npos, error.AsString().find(InFolder("ScanView.txt"))) << error.AsString();
    EXPECT_EQ(earlier, View());
    EXPECT_TRUE(TemporaryViews(folder).empty());
}

TEST_F(ScanViewTest, WithoutTheFsiEngineTheViewIsLeftAlone)
{
    WithContent({"/data"});
    Bag()->Write("SC:FSIScanEngine", false);
    CTempAgentHome::WriteFile(InFolder("ScanView.txt"), "kept\n");
    ASSERT_FALSE(half->ProcessScanContent_WriteInformation().IsError());
    ASSERT_FALSE(half->Cleanup_PostCleanup().IsError());
    EXPECT_EQ("kept\n", View());
}

// The next job's content check reads the view back: unchanged when nothing changed.
TEST_F(ScanViewTest, TheNextJobsContentCheckReadsTheViewBack)
{
    // Entries with the view's own separator and with blanks at their ends read back as they are.
    WithContent({"/data/a", "/data/b||c", " /data/d "});
    Configuration().Filters = {"*.o", "core", "x||y||", "tmp\t"};
    Configuration().FilterExceptions = {"keep.o", " "};
    Configuration().SystemFilters = {"/proc"};
    ASSERT_FALSE(half->ProcessScanContent_WriteInformation().IsError());
    ASSERT_FALSE(half->Cleanup_PostCleanup().IsError());

    CSubclientContent next("2:17", "client1", CTimeStamp());
    next.GetConfiguration()->ScanContent = {"/data/a", "/data/b||c", " /data/d "};
    next.GetConfiguration()->Filters = {"*.o", "core", "x||y||", "tmp\t"};
    next.GetConfiguration()->FilterExceptions = {"keep.o", " "};
    bool changed = true;
    ASSERT_FALSE(next.HasSubclientContentChanged(InFolder("ScanView.txt"), changed).IsError());
    EXPECT_FALSE(changed);
    next.GetConfiguration()->Filters = {"*.o", "core", "x||y||", "tmp"};
    ASSERT_FALSE(next.HasSubclientContentChanged(InFolder("ScanView.txt"), changed).IsError());
    EXPECT_TRUE(changed);
}

// An entry no view line can hold (the next job would read another one) fails the pass naming
// it; the earlier view stays, and no temporary file is left.
TEST_F(ScanViewTest, AnEntryTheViewCannotHoldFailsThePassAndKeepsTheEarlierView)
{
    const std::string earlier = "ClientContent||F||/data/old\n";
    for (const std::string& entry : {std::string("*.o\nClientFilters||F||core"), std::string("core\r"), std::string("a\0b", 3)})
    {
        SCOPED_TRACE(escapeFileName(entry));
        WithContent({"/data/a"});
        Configuration().Filters = {"*.c", entry};
        CTempAgentHome::WriteFile(InFolder("ScanView.txt"), earlier);
        CZuError error = half->ProcessScanContent_WriteInformation();
        ASSERT_TRUE(error.IsError()) << "a view was written that the next job reads otherwise";
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("cannot record the ClientFilters entry")) << error.AsString();
        ASSERT_FALSE(half->Cleanup_PostCleanup().IsError());
        EXPECT_EQ(earlier, View());
        EXPECT_TRUE(TemporaryViews(folder).empty());
    }
}

TEST_F(ScanViewTest, DirChangeInfoNamesBothImages)
{
    Configured();
    CTempAgentHome::WriteFile(InFolder("DCTot.qdf"), "tot");
    std::shared_ptr<FXFile::CFileData> incremental, total;
    ASSERT_FALSE(half->GetDirChangeInfo(incremental, total).IsError());
    ASSERT_TRUE(incremental && total);
    EXPECT_EQ(InFolder("DCInc.qdf"), incremental->getFullPath());
    EXPECT_EQ(InFolder("DCTot.qdf"), total->getFullPath());
    EXPECT_FALSE(incremental->good());
    EXPECT_TRUE(total->good());
}

// After a full (not a synthetic one) a distributed GPFS client starts from the full's filesets.
TEST_F(ScanViewTest, FilesetListCarriedOverAfterAFull)
{
    struct Row
    {
        const char* name;
        bool preceedingFull;
        std::vector<std::string> options;
        int32_t type;
        bool copied;
    } rows[] = {
        {"GPFS after a full", true, {}, 3, true},
        {"after a synthetic full", true, {"-aftersynth"}, 3, false},
        {"Gluster", true, {}, 11, false},
        {"Lustre", true, {}, 13, false},
        {"after an incremental", false, {}, 3, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Configured(row.options);
        unixJob->SetPreceedingJobFull(row.preceedingFull);
        Bag()->Write("SC:DistributedAppType", row.type);
        CTempAgentHome::WriteFile(InFolder("FileSetTot.qdf"), "fs1\nfs2\n");
        CTempAgentHome::WriteFile(InFolder("FileSetInc.qdf"), "old\n");
        ASSERT_FALSE(half->Cleanup_RenameDCAndOtherImportantFiles().IsError());
        EXPECT_EQ(row.copied ? "fs1\nfs2\n" : "old\n", CTempAgentHome::ReadFile(InFolder("FileSetInc.qdf")));
    }
    std::filesystem::remove(InFolder("FileSetTot.qdf"));
    Configured();
    unixJob->SetPreceedingJobFull(true);
    Bag()->Write("SC:DistributedAppType", int32_t(3));
    EXPECT_FALSE(half->Cleanup_RenameDCAndOtherImportantFiles().IsError());

    // A list that cannot be carried over would leave the earlier incremental list for the next
    // job: the step fails naming both.
    CTempAgentHome::WriteFile(InFolder("FileSetTot.qdf"), "fs1\n");
    std::filesystem::remove(InFolder("FileSetInc.qdf"));
    std::filesystem::create_directories(InFolder("FileSetInc.qdf"));
    CTempAgentHome::WriteFile(InFolder("FileSetInc.qdf/old"), "old\n");
    CZuError error = half->Cleanup_RenameDCAndOtherImportantFiles();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find(InFolder("FileSetInc.qdf"))) << error.AsString();
}

TEST_F(ScanViewTest, ApplicationDataFoldersOfEveryProfile)
{
    WellKnownFolderImpl folders;
    folders.SetListOfProfilesToBackup({"ann", "bob"});
    folders.AddAllAppDataContents();
    std::vector<std::string> paths;
    ASSERT_TRUE(folders.ExpandWellKnownFolders(paths));
    EXPECT_EQ((std::vector<std::string>{"/home/ann/.config", "/home/bob/.config", "/home/ann/.local/share",
                                        "/home/bob/.local/share"}),
              paths);
    // The home moniker itself still expands to the home folders.
    ASSERT_TRUE(folders.IsWellKnownFolderMoniker("%HOME%"));
    paths.clear();
    ASSERT_TRUE(folders.ExpandWellKnownFolders(paths));
    EXPECT_EQ((std::vector<std::string>{"/home/ann", "/home/bob"}), paths);

    Configured();
    EXPECT_FALSE(half->Configure_MigrationAssistant().IsError());  // no content yet: nothing to do
    job->SetContentForTest({"/data"});
    EXPECT_FALSE(half->Configure_MigrationAssistant().IsError());
}
