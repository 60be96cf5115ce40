/*
 * Runs the migration-assistant step against a small folder tree on disk and checks which paths
 * reach the output handler. The fixture creates the tree, a callback with the single volume "/"
 * and an installed index that already knows part of the tree. Each test sets moniker flags,
 * content or filters on the subclient configuration, calls Run, and reads the result from
 * callback->handed, the processor or the captured log. The index changes during a run, because the
 * onItem hook adds each item a handler takes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Scan/CProcessMigrationAssistantContent.h"
#include "Scan/CScanContentConfiguration.h"
#include "Scan/CSubclientContent.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "workfiles/ReAddTestSupport.h"

namespace
{
// A source of user-settings paths, as a platform that has one would give them.
class CUserSettingsProcessor : public CProcessMigrationAssistantContent
{
public:
    explicit CUserSettingsProcessor(std::set<std::string> paths) : m_paths(std::move(paths)) {}
    CZuError GetListOfContentsToBackup(std::set<std::string>& paths) override
    {
        // Paths that IsFiltered rejects are dropped here, before they are returned, so a filtered
        // path shows up in the tests as nothing handed on.
        for (const std::string& path : m_paths)
        {
            if (!IsFiltered(path))
                paths.insert(path);
        }
        return CZuError::Success();
    }
    using CProcessMigrationAssistantContent::m_ptrContentSet;

private:
    std::set<std::string> m_paths;
};

class MigrationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(home.Path().empty());
        users = home.Path() + "/users";
        for (const std::string& folder : {home.Path() + "/results", users + "/u1/settings/sub", users + "/u1/empty"})
            ASSERT_FALSE(FXFile::CreateFoldersIteratively(folder).IsError());
        for (const std::string& file : {users + "/u1/recorded.plist", users + "/u1/settings/a.plist",
                                        users + "/u1/settings/sub/b.plist"})
            CTempAgentHome::WriteFile(file, "x");
        // The results folder has to exist by now, because AddVolume opens the volume's collect
        // file inside it.
        callback = std::make_shared<CReAddCallback>(2, home.Path() + "/results");
        callback->AddVolume("/");
        // The same object under its base type, which is what Run is given; callback keeps the
        // recording members within reach of the tests.
        base = callback;
        content = std::make_shared<CSubclientContent>("2:17", "client", CTimeStamp());
        // The scan recorded the folders down to users, and one file (which it did not select).
        for (std::string folder = users; !folder.empty(); folder.erase(folder.rfind('/')))
            index->records[folder];
        // A default record has collected set to false, yet its mere presence makes
        // CheckIfProcessWithCurrentAttempt succeed for the path.
        index->records[users + "/u1/recorded.plist"];
        // What a handler takes, the dir change holds from then on.
        callback->onItem = [this](const CItemPtr& item) { index->records[item->GetSourceFullyQualifiedItemName()]; };
    }
    std::shared_ptr<CScanContentConfiguration> Configuration() { return content->GetConfiguration(); }

    // Declared first and so destroyed last: the folder outlives the callback and the collect
    // writers that work in it.
    CTempAgentHome home{"wfmigration"};
    std::string users;
    std::shared_ptr<CReAddCallback> callback;
    std::shared_ptr<CScanJobCallback> base;
    std::shared_ptr<CSubclientContent> content;
    std::shared_ptr<CRecordedIndex> index = std::make_shared<CRecordedIndex>();
    // Must stay below index: members are initialised in declaration order, and destruction in
    // reverse uninstalls the index before the fixture lets go of it.
    CIndexInstalled installed{index};
};

TEST_F(MigrationFixture, MonikerStates)
{
    // Filters without exceptions give state 2 even when the content has the moniker too; otherwise
    // exceptions or content give state 1, and no flag at all gives 0. Items lose their flag only
    // in the row where the content alone carries the moniker.
    struct Case
    {
        bool content, filters, exceptions;
        int state;
        bool flagItems;
    } cases[] = {{false, false, false, 0, true}, {false, true, false, 2, true}, {true, true, false, 2, true},
                 {false, true, true, 1, true},   {true, false, false, 1, false}, {false, false, true, 1, true}};
    for (const Case& c : cases)
    {
        Configuration()->MigrationAssistantInContent = c.content;
        Configuration()->MigrationAssistantInFilters = c.filters;
        Configuration()->MigrationAssistantInFilterExceptions = c.exceptions;
        CProcessMigrationAssistantContent processor;
        CLogCapture log;
        ASSERT_FALSE(processor.Run(base, content).IsError());
        EXPECT_EQ(c.state, processor.GetMonikerState()) << c.content << c.filters << c.exceptions;
        EXPECT_EQ(c.flagItems, processor.GetFlagItems()) << c.content << c.filters << c.exceptions;
        // Comparing against the condition checks both directions: the message must appear in state
        // 2 and must be absent in the other states.
        EXPECT_EQ(c.state == 2, log.Has(1, "Skipping migration assistant files as MA moniker is in the filters"));
        // This system has no user-settings paths: the walk starts and hands on nothing.
        EXPECT_EQ(c.state != 2, log.Has(0, "Proceess User settings"));
        EXPECT_TRUE(callback->handed.empty());
    }
    // A missing callback or missing content is no error: Run returns success before it logs
    // anything.
    CLogCapture log;
    std::shared_ptr<CScanJobCallback> none;
    std::shared_ptr<CSubclientContent> noContent;
    CProcessMigrationAssistantContent processor;
    EXPECT_FALSE(processor.Run(none, content).IsError());
    EXPECT_FALSE(processor.Run(base, noContent).IsError());
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST_F(MigrationFixture, FilesTheScanDidNotRecordComeAfterTheirUnrecordedAncestors)
{
    CUserSettingsProcessor processor({users + "/u1", users + "/missing"});
    CLogCapture log;
    ASSERT_FALSE(processor.Run(base, content).IsError());
    // recorded.plist is not expected because the index already has it, and the folder empty is not
    // because it holds no file to bring it along. users itself is recorded, so the chain of
    // ancestors starts at u1.
    const std::vector<std::string> expected{users + "/u1", users + "/u1/settings", users + "/u1/settings/a.plist",
                                            users + "/u1/settings/sub", users + "/u1/settings/sub/b.plist"};
    EXPECT_EQ(expected, callback->HandedPaths());
    for (const SHandedItem& item : callback->handed)
    {
        EXPECT_EQ("/", item.volume);
        EXPECT_TRUE(item.newInImage);
        EXPECT_TRUE(item.migration);
        EXPECT_EQ(1, item.frequency);
    }
    // A listed path that does not exist is passed over without a log line naming it.
    EXPECT_EQ(0u, log.Count("missing")) << log.Dump();
    EXPECT_TRUE(log.HasPart(3, "already processed as regular content")) << log.Dump();
}

TEST_F(MigrationFixture, MonikerInTheContentKeepsItemsUnflagged)
{
    Configuration()->MigrationAssistantInContent = true;
    CUserSettingsProcessor processor({users + "/u1/settings/a.plist"});
    ASSERT_FALSE(processor.Run(base, content).IsError());
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(callback->handed.empty());
    for (const SHandedItem& item : callback->handed)
    {
        EXPECT_FALSE(item.migration);
        EXPECT_EQ(1, item.frequency);
    }
}

TEST_F(MigrationFixture, FiltersByMonikerState)
{
    const std::string file = users + "/u1/settings/a.plist";
    // The entry ends in a \/\/ marker; the IsFiltered check on settings/x can only hold once that
    // marker is gone.
    Configuration()->ScanContent = {users + "/u1/settings\\/\\/"};
    Configuration()->Filters = {"*.plist"};
    struct Case
    {
        bool exceptions;
        bool handed;
    } cases[] = {
        {false, false},  // state 0: covered by the content
        {true, true},    // state 1: the content covers it, but a filter takes it out of the scan
    };
    // In state 0 the content entry alone decides, so a.plist is left out. In state 1 the *.plist
    // filter also counts: a.plist matches it and is handed on, while settings/x does not match and
    // stays filtered.
    for (const Case& c : cases)
    {
        callback->handed.clear();
        Configuration()->MigrationAssistantInFilterExceptions = c.exceptions;
        CUserSettingsProcessor processor({file});
        ASSERT_FALSE(processor.Run(base, content).IsError());
        EXPECT_EQ(c.handed, !callback->handed.empty()) << c.exceptions;
        // The content entry entered its set without the marker.
        EXPECT_TRUE(processor.IsFiltered(users + "/u1/settings/x")) << c.exceptions;
    }
    // State 1 without the filter: what the regular scan covers is left to it.
    callback->handed.clear();
    // The exceptions flag is still true from the last case, so this run is in state 1 as well.
    Configuration()->Filters.clear();
    CUserSettingsProcessor processor({file});
    ASSERT_FALSE(processor.Run(base, content).IsError());
    EXPECT_TRUE(callback->handed.empty());
}

TEST_F(MigrationFixture, ItemsWithoutRootHandlerAreLoggedAndTheWalkGoesOn)
{
    // GetOutputHandler now returns success but leaves the handler pointer empty, so the processor
    // has to notice the empty pointer itself.
    callback->WithoutHandler("/");
    CUserSettingsProcessor processor({users + "/u1/settings/a.plist", users + "/u1/settings/sub/b.plist"});
    CLogCapture log;
    ASSERT_FALSE(processor.Run(base, content).IsError());
    EXPECT_TRUE(callback->handed.empty());
    // One message for each of the two listed files; their unrecorded ancestor folders add none.
    EXPECT_EQ(2u, log.Count("Output handler is unconfigured for migration assistant", -1)) << log.Dump();

    std::shared_ptr<CItem> item;
    // An empty path and a path that does not exist give the same error code; only the second is
    // also checked for its text.
    EXPECT_TRUE(FXErrorUtil::IsWin32(processor.GetItem("", item), FXWin32::kErrorsEncountered));
    CZuError missing = processor.GetItem(users + "/nothing", item);
    EXPECT_TRUE(FXErrorUtil::IsWin32(missing, FXWin32::kErrorsEncountered));
    EXPECT_NE(std::string::npos, missing.AsString().find("File[" + users + "/nothing] not found"));
}
}  // namespace
