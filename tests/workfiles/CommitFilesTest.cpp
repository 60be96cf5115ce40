/*
 * Runs the commit-file processor over small hand-written commit files and checks what it passes
 * on. Each test creates items, writes their encoded paths with the prefixes under test, runs the
 * processor and then looks at three outlets of the callback: the items handed to the handler
 * chain, the deleted-items text and the collect file of a volume. Log messages show which entries
 * were counted, skipped or not found. Index records and bag settings have to be in place before
 * the run, since they steer how an entry is treated.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CProcessCommitFiles.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "workfiles/ReAddTestSupport.h"

namespace
{
// Adds the commit file to the re-add fixture. Callback and index outlive a run, so a test that
// runs twice has to clear callback->handed in between or it compares the items of both runs.
class CommitFilesFixture : public CReAddFixture
{
protected:
    void SetUp() override
    {
        CReAddFixture::SetUp();
        // Only the name is set here. No file exists until a test calls WriteCommitFile, which
        // NoCommitFile relies on.
        callback->SetCommitFileName(results + "/CommitJobCollect_7.qdf");
    }

    void WriteCommitFile(const std::string& text) { CTempAgentHome::WriteFile(callback->GetCommitFileName(), text); }
    // Builds a new processor for every run, so whatever a second run in the same test still knows
    // comes from the callback, not from the processor.
    CZuError Run()
    {
        CProcessCommitFiles processor(callback->GetListOutputGroupsRef());
        return processor.Run(base);
    }
};

TEST_F(CommitFilesFixture, ExistingFilesAreReAddedAndMissingDeletedEntriesCopied)
{
    const std::string a = Unchanged("a"), odd = Unchanged("p|q"), collected = Unchanged("collected");
    // An item whose index record is marked collected must not be handed over again, although its
    // entry stands in the commit file and the file exists.
    index->records[collected].collected = true;
    // A deleted entry of an item that exists again (its name changed by the encoding): no deleted
    // line, the item is backed up.
    const std::string back = Unchanged("x|y");
    const std::string goneFile = "??d" + escapeFileName(data + "/gone|file");
    const std::string goneFolder = "??D" + escapeFileName(data + "/gone folder ");
    // Mixes in line forms that must do no harm: a CRLF ending, a second entry for a behind a tab,
    // and an empty line. The CR must not become part of the name, and a is handed over once.
    WriteCommitFile(escapeFileName(a) + "\n" + escapeFileName(odd) + "\r\n\t" + escapeFileName(a) + "\n\n" +
                    escapeFileName(data + "/missing") + "\n" + goneFile + "\n" + goneFolder + "\n??d" +
                    escapeFileName(back) + "\n" + escapeFileName(collected) + "\n");
    CLogCapture log;
    ASSERT_FALSE(Run().IsError());

    EXPECT_EQ((std::vector<std::string>{a, odd, back}), callback->HandedPaths());
    EXPECT_EQ(goneFile + "\n" + goneFolder + "\n", callback->DeletedItems());
    EXPECT_TRUE(log.Has(0, "Total [7] files processed")) << log.Dump();
    EXPECT_TRUE(log.Has(3, "File '" + data + "/missing' not found.")) << log.Dump();
    for (const SHandedItem& item : callback->handed)
        EXPECT_TRUE(item.newInImage);
}

TEST_F(CommitFilesFixture, ExtentContainerHardLinkAndDeviceEntries)
{
    // "big:img" holds a colon, the character that also separates the numbers behind the path; the
    // second run expects the whole path back.
    const std::string big = Unchanged("big:img"), linked = Unchanged("linked file"), dev = Unchanged("dev");
    const std::string container = Unchanged("container");
    const std::string extents = "%EXTENT%" + escapeFileName(big) + "/0:1:2:3:10000:4096\n%EXTENT%" + escapeFileName(big) +
                                "/1:1:2:3:10000:4096\n%EXTENT%" + escapeFileName(big) + "/2:1:2:3:10000:4096\n";
    // Seven lines in all: three extents of one file, a container, "# /", a hard-link line whose
    // path follows four numbers, and a device line. The total logged below counts each of them,
    // including those that yield no item.
    WriteCommitFile(extents + "%CONTAINER%" + escapeFileName(container) + ":1:2:3:10000:4096\n# /\n# 1 2 3 4 " +
                    escapeFileName(linked) + "\n///device/" + escapeFileName(dev) + "\n");
    {
        // Neither Hadoop layout nor distributed mode: extent entries are ignored, still counted.
        CLogCapture log;
        ASSERT_FALSE(Run().IsError());
        EXPECT_EQ((std::vector<std::string>{container, linked, dev}), callback->HandedPaths());
        EXPECT_TRUE(log.Has(0, "Total [7] files processed")) << log.Dump();
        EXPECT_TRUE(log.Has(3, "File '# /' not found.")) << log.Dump();
    }
    callback->handed.clear();
    // The same commit file now runs in distributed mode, where extent entries do name a file to
    // back up.
    callback->Bag()->Write("SC:idDistributedFSMode", true);
    CLogCapture log;
    ASSERT_FALSE(Run().IsError());
    EXPECT_EQ((std::vector<std::string>{big, container, linked, dev}), callback->HandedPaths());
    // Three extents hand their file over once: one is logged as an extent entry, the other two as
    // skipped.
    EXPECT_EQ(1u, log.Count("Extent entry [", 7));
    EXPECT_EQ(2u, log.Count("skipping [", 7));
}

TEST_F(CommitFilesFixture, AclOnlyAndMigrationAssistantEntries)
{
    const std::string plain = Unchanged("plain"), marked = Unchanged("marked"), settings = Unchanged("settings");
    // With the bag setting below, an item already recorded as ACL-only is not handed over again,
    // so of the two "%CONTAINERACL%" entries only plain comes through.
    index->records[marked].aclOnly = 1;
    callback->Bag()->Write("SC::IdentifyACLOnlyItem", true);
    const std::string line = "%CONTAINERACL%" + escapeFileName(plain) + "\n%CONTAINERACL%" + escapeFileName(marked) +
                             "\n??MA" + escapeFileName(settings) + "\n";
    WriteCommitFile(line);
    // Without a group on "/", the migration-assistant item is dropped.
    ASSERT_FALSE(Run().IsError());
    // Asserted rather than expected, because the next line indexes the first element.
    ASSERT_EQ((std::vector<std::string>{plain}), callback->HandedPaths());
    EXPECT_TRUE(callback->handed[0].aclOnly);

    callback->handed.clear();
    callback->AddVolume("/");
    ASSERT_FALSE(Run().IsError());
    EXPECT_EQ((std::vector<std::string>{plain}), callback->HandedPaths());
    // Straight into the collect file of "/", past the chain, marked as a migration-assistant path.
    const std::string start = std::string("*?") + "?";
    EXPECT_EQ(start + settings + "|<MigrationAssistant>1|1\n", callback->Collect("/"));
}

TEST_F(CommitFilesFixture, FailuresThatEndTheRun)
{
    const std::string a = Unchanged("a"), b = Unchanged("b");
    // Without an output handler the run stops with an error naming the volume, and neither of the
    // two existing files is handed over.
    callback->WithoutHandler(data);
    WriteCommitFile(escapeFileName(a) + "\n" + escapeFileName(b) + "\n");
    CZuError error = Run();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("Output handler is unconfigured for volume '/'"));
    EXPECT_TRUE(callback->handed.empty());

    // A deleted entry that needs the deleted-items collect when there is none fails the run.
    callback->FailDeletedItems();
    // The path does not exist, so the entry has to be written to the deleted items, and the
    // failure to open them becomes the result of the run.
    WriteCommitFile("??d" + escapeFileName(data + "/gone") + "\n");
    error = Run();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kSharingViolation)) << error.AsString();
    // While a job whose deleted entries all exist does not need it.
    WriteCommitFile("");
    // FailDeletedItems still applies here: an empty commit file succeeds because the deleted items
    // are not asked for.
    EXPECT_FALSE(Run().IsError());

    // A null callback is answered with an error code instead of being dereferenced.
    std::shared_ptr<CScanJobCallback> none;
    CProcessCommitFiles processor(callback->GetListOutputGroupsRef());
    EXPECT_TRUE(FXErrorUtil::IsWin32(processor.Run(none), FXWin32::kInvalidHandle));
}

TEST_F(CommitFilesFixture, NoCommitFile)
{
    CLogCapture log;
    ASSERT_FALSE(Run().IsError());
    EXPECT_TRUE(log.Has(0, "There is no commit file (" + callback->GetCommitFileName() + ")")) << log.Dump();
    // Starts as false, so the true expected below can only come from the value the run left in the
    // bag.
    bool noSkipFS = false;
    EXPECT_FALSE(callback->Bag()->Read("DontCreateSkipFSConsumer", noSkipFS).IsError());
    EXPECT_TRUE(noSkipFS);
}

// A commit file cut short is not used in part: its cut entry would name no item and be passed
// over as "not found". The run fails naming the file and its last line, nothing is re-added.
TEST_F(CommitFilesFixture, ACommitFileCutShortFailsTheRun)
{
    const std::string a = Unchanged("a"), b = Unchanged("b");
    // The second entry lacks its last character and its line end. The first line is whole, yet a
    // must not be handed over either.
    WriteCommitFile(escapeFileName(a) + "\n" + escapeFileName(b).substr(0, escapeFileName(b).size() - 1));
    CZuError error = Run();
    ASSERT_TRUE(error.IsError()) << "a commit file cut short was used";
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("The commit file [" + callback->GetCommitFileName() +
                                                      "] is incomplete or damaged: line 2: "))
        << error.AsString();
    EXPECT_TRUE(callback->handed.empty());
}

TEST_F(CommitFilesFixture, ItemsOfOneCollectFileShareOneHandler)
{
    // The second argument is the collect id: a and b share 4, while c and d have 0, which stands
    // for no shared file.
    const std::string a = Unchanged("a", 4), b = Unchanged("b", 4), c = Unchanged("c", 0), d = Unchanged("d", 0);
    WriteCommitFile(escapeFileName(a) + "\n" + escapeFileName(b) + "\n" + escapeFileName(c) + "\n" + escapeFileName(d) +
                    "\n");
    ASSERT_FALSE(Run().IsError());
    EXPECT_EQ(4u, callback->handed.size());
    // a acquires, b reuses; c and d (collect id 0) acquire each.
    EXPECT_EQ((std::vector<std::string>{a, c, d}), callback->handlerCalls);
}
}  // namespace
