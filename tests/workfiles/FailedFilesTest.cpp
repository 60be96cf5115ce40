/*
 * Tests how a job tries again the files that failed before, read either from the failed-files list
 * or from the listing kept for the index. Each test creates files, writes a list and runs a
 * processor against a recording callback, which notes the items handed on and the handlers asked
 * for. The list is the state that matters between jobs: it goes once its entries are dealt with,
 * keeps the entries whose re-add failed, and stays untouched when the run refuses it or a setting
 * tells the run to skip it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Index/GetFailedFiles.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CBagJobType.h"
#include "Scan/CJobAbortCheck.h"
#include "Scan/CProcessFailedFiles.h"
#include "Scan/CProcessFailedFilesFromIndex.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "workfiles/ReAddTestSupport.h"

namespace
{
// Adds "/" as a volume to the base fixture, so that a root handler exists as the fallback, and
// reaches the list through the callback's file name factory, the same path the processor uses.
class FailedFilesFixture : public CReAddFixture
{
protected:
    void SetUp() override
    {
        // Has to run first: the callback used on the next line belongs to the base fixture.
        CReAddFixture::SetUp();
        callback->AddVolume("/");
    }

    void WriteList(const std::string& text) { CTempAgentHome::WriteFile(callback->factory->FailedItemsCollect(), text); }
    std::string List() const { return CTempAgentHome::ReadFile(callback->factory->FailedItemsCollect()); }
    bool ListExists() const { return FXPath::DoesPathExist(callback->factory->FailedItemsCollect()); }
};

TEST_F(FailedFilesFixture, ExistingUnchangedFilesAreReAddedAndTheListGoes)
{
    // The name "c:d.txt" has a colon of its own, so the error code has to be split off at the last
    // colon of the line, not the first.
    const std::string a = Unchanged("a"), colon = Unchanged("c:d.txt"), b = Unchanged("b");
    const std::string collected = Unchanged("collected");
    // A file the index already has as collected is not handed on a second time, though it is in
    // the list.
    index->records[collected].collected = true;
    // Written directly and not through Unchanged(): it exists on disk but is not re-added in this
    // kind of job.
    const std::string outside = data + "/outside";
    CTempAgentHome::WriteFile(outside, "x");
    // Mixes what a list may hold without being damaged: a line ending in CR LF, an empty line, a
    // line starting with a tab, a negative error code and a file that no longer exists.
    WriteList(a + ":13\n" + colon + ":774\r\n\t" + data + "/tabbed:1\n\n" + data + "/gone:2\n" + b + ":-1\n" + collected +
              ":5\n" + outside + ":3\n");
    CLogCapture log;
    CProcessFailedFiles processor;
    ASSERT_FALSE(processor.Run(base).IsError());

    // Items are handed on in the order of the list, not sorted.
    EXPECT_EQ((std::vector<std::string>{a, colon, b}), callback->HandedPaths());
    for (const SHandedItem& item : callback->handed)
    {
        // "/" is a volume too, but the more specific one has to win.
        EXPECT_EQ(data, item.volume);
        EXPECT_TRUE(item.newInImage);
        EXPECT_FALSE(item.aclOnly);
    }
    EXPECT_TRUE(log.Has(0, "File '" + data + "/gone' not found.")) << log.Dump();
    EXPECT_TRUE(log.HasPart(0, "Processed [6] failed files from ")) << log.Dump();
    EXPECT_FALSE(ListExists());
    const std::string start = std::string("*?") + "?";
    // The collect file holds the name with the colon in its escaped form, while the failed-files
    // list holds it as it is.
    EXPECT_EQ(start + a + "|1\n" + start + escapeFileName(colon) + "|1\n" + start + b + "|1\n", callback->Collect(data));
    // The skip-file-system link stays out of handlers built from now on.
    bool noSkipFS = false;
    EXPECT_FALSE(callback->Bag()->Read("DontCreateSkipFSConsumer", noSkipFS).IsError());
    EXPECT_TRUE(noSkipFS);
}

TEST_F(FailedFilesFixture, EntriesWhoseReAddFailsStayInTheList)
{
    const std::string a = Unchanged("a"), refused = Unchanged("refused"), b = Unchanged("b");
    // The failure is in the middle of the list, so the test also shows that the entries after it
    // are still tried.
    callback->FailOnItem(refused);
    WriteList(a + ":1\n" + refused + ":774\n" + b + ":1\n");
    CProcessFailedFiles processor;
    // A re-add that fails does not fail the run; it only keeps the entry.
    ASSERT_FALSE(processor.Run(base).IsError());
    EXPECT_EQ((std::vector<std::string>{a, b}), callback->HandedPaths());
    // The entry is written back with its own error code, 774, so the list can be read again by the
    // next job.
    EXPECT_EQ(refused + ":774\n", List());

    // No handler for the volume nor for "/": the entry waits for the next job too.
    callback->handed.clear();
    // Both handlers have to be taken away: with "/" left, the entry would go through the root
    // handler.
    callback->WithoutHandler(data);
    callback->WithoutHandler("/");
    WriteList(a + ":1\n");
    CProcessFailedFiles again;
    ASSERT_FALSE(again.Run(base).IsError());
    EXPECT_TRUE(callback->handed.empty());
    EXPECT_EQ(a + ":1\n", List());
}

TEST_F(FailedFilesFixture, VolumeWithoutHandlerGoesThroughTheRootHandler)
{
    const std::string a = Unchanged("a");
    callback->WithoutHandler(data);
    WriteList(a + ":1\n");
    CProcessFailedFiles processor;
    ASSERT_FALSE(processor.Run(base).IsError());
    // Stops the test here if nothing was handed on, since the next line reads the first element.
    ASSERT_EQ(1u, callback->handed.size());
    EXPECT_EQ("/", callback->handed[0].volume);
    // The handler is asked for with the file's path first and with "/" only after that gave none.
    EXPECT_EQ((std::vector<std::string>{a, "/"}), callback->handlerCalls);
}

TEST_F(FailedFilesFixture, SettingsThatKeepTheListUnread)
{
    const std::string a = Unchanged("a");
    const std::string list = a + ":1\n";
    QDPlatformInfo settings;
    // This setting stays on for the whole test, so the last run shows that it does not matter for
    // another job type.
    ASSERT_EQ(0, settings.setNumber("FileSystemAgent", "nSkipFailedFiles", 1));

    // Analytics job with the setting: kept, nothing re-added.
    CBagJobType::Write(*callback->Bag(), EScanJobType::FromNumber(32));
    // One list serves all three runs: the first two must leave it whole for the last one to use
    // up.
    WriteList(list);
    CProcessFailedFiles analytics;
    ASSERT_FALSE(analytics.Run(base).IsError());
    EXPECT_EQ(list, List());
    EXPECT_TRUE(callback->handed.empty());

    // Criteria-based ad-hoc job with failed-file processing disabled.
    CBagJobType::Write(*callback->Bag(), EScanJobType::FromNumber(8));
    callback->SetCriteriaBasedAdHocBackupJob(true);
    // Now the ad-hoc switch alone holds the list back, as the job type is no longer the analytics
    // one.
    callback->Bag()->Write("OnDemandAdHoc::DisableFailedFileProcessing", true);
    CProcessFailedFiles adHoc;
    ASSERT_FALSE(adHoc.Run(base).IsError());
    EXPECT_EQ(list, List());
    EXPECT_TRUE(callback->handed.empty());

    // Other job types ignore the analytics setting.
    callback->Bag()->Write("OnDemandAdHoc::DisableFailedFileProcessing", false);
    // Job type and criteria-based mark are unchanged from the run before; clearing the switch is
    // enough to have the list processed.
    CProcessFailedFiles other;
    ASSERT_FALSE(other.Run(base).IsError());
    EXPECT_FALSE(ListExists());
    EXPECT_EQ((std::vector<std::string>{a}), callback->HandedPaths());
}

TEST_F(FailedFilesFixture, AclOnlyEntriesAndFileServerIncrementals)
{
    const std::string plain = Unchanged("plain"), marked = Unchanged("marked");
    // The index already has this file as ACL-only, so an ACL-only entry for it adds nothing when
    // such items are told apart.
    index->records[marked].aclOnly = 1;
    const std::string outside = data + "/outside";
    CTempAgentHome::WriteFile(outside, "x");
    // With identify on, "plain" is handed on as ACL-only and "marked" is left out. With it off,
    // the prefix has no effect and both go as full items. A file-server incremental also takes the
    // file outside, which the other two cases leave out.
    struct Case
    {
        bool identify, fileServer;
        std::vector<std::string> handed;
        std::vector<bool> aclOnly;
    } cases[] = {
        {true, false, {plain}, {true}},
        {false, false, {plain, marked}, {false, false}},
        {false, true, {plain, marked, outside}, {false, false, false}},
    };
    for (const Case& c : cases)
    {
        callback->handed.clear();
        // The bag lives on from case to case, so both flags are written each time.
        callback->Bag()->Write("SC::IdentifyACLOnlyItem", c.identify);
        callback->Bag()->Write("SC:FSIScanEngine", c.fileServer);
        WriteList("%CONTAINERACL%" + plain + ":1\n%CONTAINERACL%" + marked + ":1\n" + outside + ":1\n");
        CProcessFailedFiles processor;
        ASSERT_FALSE(processor.Run(base).IsError());
        // Also proves that the two lists have the same length before the loop below indexes into
        // the handed items.
        ASSERT_EQ(c.handed, callback->HandedPaths()) << c.identify << c.fileServer;
        for (size_t i = 0; i < c.aclOnly.size(); ++i)
            EXPECT_EQ(c.aclOnly[i], callback->handed[i].aclOnly) << i;
    }
    // A file-server true-up is no file-server incremental.
    callback->handed.clear();
    // The file-server flag is still true from the last case, so the true-up flag alone makes the
    // difference for the file outside.
    callback->Bag()->Write("SC::FileServerTrueUp", true);
    WriteList(outside + ":1\n");
    CProcessFailedFiles trueUp;
    ASSERT_FALSE(trueUp.Run(base).IsError());
    EXPECT_TRUE(callback->handed.empty());
}

TEST_F(FailedFilesFixture, NoListNoCallbackNoOptions)
{
    CLogCapture log;
    CProcessFailedFiles processor;
    // Having no list is the normal state after a job without failures: the run succeeds and only
    // logs it.
    ASSERT_FALSE(processor.Run(base).IsError());
    EXPECT_TRUE(log.HasPart(0, "There is no failed file list (")) << log.Dump();
    std::shared_ptr<CScanJobCallback> none;
    EXPECT_TRUE(FXErrorUtil::IsWin32(processor.Run(none), FXWin32::kInvalidHandle));
    WriteList(Unchanged("a") + ":1\n");
    // Without options the run fails before it touches anything, so the list is still there for a
    // later job.
    callback->DropOptions();
    EXPECT_TRUE(processor.Run(base).IsError());
    EXPECT_TRUE(ListExists());
    EXPECT_TRUE(callback->handed.empty());
}

// The list names the files the next job must try again: one that does not read as its writers
// write it is not used in part (an entry it lost or garbled would never be tried again). The run
// fails naming the list and the line, nothing is re-added and the list stays for a person to act.
TEST_F(FailedFilesFixture, ADamagedListFailsTheRunAndStaysAsItIs)
{
    const std::string a = Unchanged("a"), b = Unchanged("b");
    // The cases cut at the end matter most: ":77" is a valid number, so only the missing line
    // break tells that the code was cut. In "/c:d.txt" the text after the last colon is no number,
    // so the line counts as having no valid code. The binary case gives its length, 10, because
    // the text contains zero bytes.
    struct Case
    {
        const char* name;
        std::string text;
        unsigned line;
    } cases[] = {
        {"entry without an error code", a + ":1\n" + b + "\n", 2},
        {"error code that is no number", a + ":1\n" + data + "/c:d.txt\n", 2},
        {"relative path", "data/a:1\n", 1},
        {"ACL-only entry with a relative path", "%CONTAINERACL%data/a:1\n", 1},
        {"cut in the error code", a + ":1\n" + b + ":77", 2},
        {"cut in the path", a + ":13\n" + b.substr(0, b.size() - 2), 2},
        {"bytes that are no list", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + "\n", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteList(c.text);
        callback->handed.clear();
        CProcessFailedFiles processor;
        CZuError error = processor.Run(base);
        ASSERT_TRUE(error.IsError()) << "a damaged list was used";
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        // Compared up to the line number and its colon; the reason that follows is left open.
        const std::string expected = "The failed-files list [" + callback->factory->FailedItemsCollect() +
                                     "] is incomplete or damaged: line " + std::to_string(c.line) + ": ";
        EXPECT_NE(std::string::npos, error.AsString().find(expected)) << error.AsString();
        // Several cases start with a good entry for "a". That it was not handed on either shows
        // that the whole list is checked before the first re-add.
        EXPECT_TRUE(callback->handed.empty());
        EXPECT_EQ(c.text, List());
    }

    // Zero bytes is an empty list (the incomplete-file browse makes it before it knows of a file).
    WriteList("");
    CProcessFailedFiles empty;
    ASSERT_FALSE(empty.Run(base).IsError());
    EXPECT_TRUE(callback->handed.empty());
    // An empty list is used up like any other and removed.
    EXPECT_FALSE(ListExists());

    // A folder in the list's place is no list either.
    std::filesystem::create_directories(callback->factory->FailedItemsCollect() + "/x");
    CProcessFailedFiles folder;
    CZuError error = folder.Run(base);
    ASSERT_TRUE(error.IsError());
    // The kind of error is left open here, but the message has to name the list.
    EXPECT_NE(std::string::npos, error.AsString().find(callback->factory->FailedItemsCollect())) << error.AsString();
}

TEST_F(FailedFilesFixture, ListThatIsALinkIsNotFollowed)
{
    const std::string target = home.Path() + "/elsewhere";
    // The target holds a valid list, so the link is the only reason for the run to fail.
    CTempAgentHome::WriteFile(target, Unchanged("a") + ":1\n");
    ASSERT_EQ(0, symlink(target.c_str(), callback->factory->FailedItemsCollect().c_str()));
    CProcessFailedFiles processor;
    CZuError error = processor.Run(base);
    EXPECT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to open file")) << error.AsString();
    EXPECT_TRUE(callback->handed.empty());
}

TEST_F(FailedFilesFixture, IndexFailedFilesAreReAddedAndTheListIsLeftAlone)
{
    // The index listing has one escaped path per line and no error code. Escaping keeps the name
    // with the line break on a single line.
    const std::string a = Unchanged("a"), odd = Unchanged("line\nbreak");
    ASSERT_FALSE(FXFile::CreateFoldersIteratively(CAgentHome::ServerDirectory() + "/index").IsError());
    CTempAgentHome::WriteFile(FailedFilesFixturePath(17), escapeFileName(a) + "\n" + escapeFileName(odd) + "\n" +
                                                              escapeFileName(data + "/gone") + "\n");
    // As a relative path this entry would fail a run that reads the list, so the success below
    // also shows that this processor does not open it.
    WriteList("untouched:1\n");
    CProcessFailedFilesFromIndex processor;
    ASSERT_FALSE(processor.Run(17, base).IsError());
    // The path that no longer exists is passed over without failing the run.
    EXPECT_EQ((std::vector<std::string>{a, odd}), callback->HandedPaths());
    EXPECT_EQ("untouched:1\n", List());
    // Another application has no failed files.
    callback->handed.clear();
    // The listing was written for 17, so 18 finds none, which is a success with nothing to do.
    ASSERT_FALSE(processor.Run(18, base).IsError());
    EXPECT_TRUE(callback->handed.empty());
}

TEST_F(FailedFilesFixture, QuitFlagStopsTheIndexListing)
{
    const std::string a = Unchanged("a");
    ASSERT_FALSE(FXFile::CreateFoldersIteratively(CAgentHome::ServerDirectory() + "/index").IsError());
    CTempAgentHome::WriteFile(FailedFilesFixturePath(17), escapeFileName(a) + "\n");
    auto client = std::make_shared<QDJobCtrlClient>();
    // The id has to match the one given to RaiseQuit() below, as the flag is raised for one job.
    ASSERT_TRUE(client->Init2(4711, "keyhub", 0, 0, ""));
    // The processor is given no client of its own; it gets at the job's state through the
    // callback.
    callback->SetJobCtrlClient(client);
    CJobAbortCheck check(client);
    EXPECT_FALSE(check.IsAborted());
    // Without a client there is nobody to ask, and the job counts as not aborted.
    EXPECT_FALSE(CJobAbortCheck(nullptr).IsAborted());

    ASSERT_FALSE(CJobScript::RaiseQuit(4711).IsError());
    // The same object answered false before: the flag is looked up at each call, not remembered
    // from construction.
    EXPECT_TRUE(check.IsAborted());
    CProcessFailedFilesFromIndex processor;
    // The listing is in order and its file exists, so the quit flag is what makes this fail. An
    // aborted listing is an error, not an empty result.
    CZuError error = processor.Run(17, base);
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("GetFailedFiles failed")) << error.AsString();
    EXPECT_TRUE(callback->handed.empty());
    std::shared_ptr<CScanJobCallback> none;
    EXPECT_TRUE(FXErrorUtil::IsWin32(processor.Run(17, none), FXWin32::kInvalidHandle));
}
}  // namespace
