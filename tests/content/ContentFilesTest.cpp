// "<INCLUDE>" content files, change detection against the previous scan view, the status file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Scan/CSubclientContent.h"
#include "content/CContentTestHome.h"
#include "content/CRecordingEventSink.h"
#include "support/CLogCapture.h"

namespace
{
using Strings = std::vector<std::string>;

// Exercises three file-based jobs of CSubclientContent: taking entries from a list file, comparing
// the configured lists with a saved scan view, and writing filter groups to a status file. The
// list file tests share a fixture that installs a recording event sink and calls LoadContentFile()
// with a load type; results are read from the configuration, the log and the sink. The change
// tests fill the configuration by hand, put a view on disk and ask HasSubclientContentChanged().
// Lists are copied into vectors for comparison, so both order and repeats count there.
Strings AsVector(const std::list<std::string>& list)
{
    return Strings(list.begin(), list.end());
}

// Holds one content object for a whole test, so its configuration lists and the recorded events
// build up from one Load() call to the next unless a test clears them.
class ContentFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_list = m_home.Path() + "/list.txt";
        // Mixes what a hand-edited list may hold: blanks around an entry, CRLF and LF endings,
        // empty and blank-only lines, a nested marker and a last line without a line feed. Four
        // entries remain: /a, /b, <INCLUDE>/other and *.tmp.
        CTempAgentHome::WriteFile(m_list, "  /a \t\r\n\n \t \n/b\r\n<INCLUDE>/other\n*.tmp");
        // The sink is one instance for the whole process. The old one is kept so that TearDown()
        // can put it back and later tests do not report into this recorder.
        m_oldSink = ISendEventInterface::GetInstance();
        ISendEventInterface::SetInstance(m_sink);
        // Without this switch a marked entry is not treated as a content file, as the end of
        // MarkerFormsNameTheFile shows.
        m_content.SetLoadContentFile(true);
    }
    void TearDown() override { ISendEventInterface::SetInstance(m_oldSink); }

    bool Load(const std::string& entry, int loadType)
    {
        // Starts as true so that a call that forgets to set the flag fails the tests that expect
        // false.
        bool bIsContentFile = !false;
        EXPECT_FALSE(m_content.LoadContentFile(entry, bIsContentFile, loadType).IsError());
        return bIsContentFile;
    }

    CContentTestHome m_home;
    std::string m_list;
    std::shared_ptr<CRecordingEventSink> m_sink = std::make_shared<CRecordingEventSink>();
    ISendEventInterfacePtr m_oldSink;
    CSubclientContent m_content{"2:17", "c1", CTimeStamp()};
};

TEST_F(ContentFiles, MarkerFormsNameTheFile)
{
    for (const std::string& entry : {"<INCLUDE>" + m_list, "<include>" + m_list, "/<INCLUDE>" + m_list})
    {
        // Loading adds to the list, so entries left from the previous marker form would spoil the
        // exact comparison.
        m_content.GetConfiguration()->ScanContent.clear();
        EXPECT_TRUE(Load(entry, 1)) << entry;
        EXPECT_EQ(AsVector(m_content.GetConfiguration()->ScanContent),
                  (Strings{"/a", "/b", "<INCLUDE>/other", "/**/*.tmp\\/\\/"}))
            << entry;
    }
    // A marker with no path after it, a marker below another folder and an empty entry are not
    // content files, so the flag must come back false.
    for (const std::string& entry : {std::string("<INCLUDE>"), std::string("/<INCLUDE>"), "/data/<INCLUDE>" + m_list,
                                     std::string("")})
        EXPECT_FALSE(Load(entry, 1)) << entry;
    // Load types 1 to 4 are the valid ones; 0 and 5 lie just outside, and the entry is then left
    // alone without an error.
    EXPECT_FALSE(Load("<INCLUDE>" + m_list, 0));
    EXPECT_FALSE(Load("<INCLUDE>" + m_list, 5));
    m_content.SetLoadContentFile(false);
    EXPECT_FALSE(Load("<INCLUDE>" + m_list, 1));
    // An entry that is not a content file is no failure, so it must not raise an event.
    EXPECT_TRUE(m_sink->Calls().empty());
}

TEST_F(ContentFiles, LoadTypesChooseTheParser)
{
    EXPECT_TRUE(Load("<INCLUDE>" + m_list, 2));
    EXPECT_TRUE(Load("<INCLUDE>" + m_list, 3));
    EXPECT_EQ(AsVector(m_content.GetConfiguration()->Filters), (Strings{"/a", "/b", "<INCLUDE>/other", "/**/*.tmp"}));
    EXPECT_EQ(AsVector(m_content.GetConfiguration()->FilterExceptions), AsVector(m_content.GetConfiguration()->Filters));
    CLogCapture log(0);
    EXPECT_TRUE(Load("<INCLUDE>" + m_list, 4));
    // Type 4 hands the four entries to ParseCriteriaContent(), which fails for each of them on
    // Unix. The failures are logged one by one and the load as a whole still reports success.
    EXPECT_EQ(log.Count("ParseCriteriaContent failed, Item=", -1), 4u) << log.Dump();
    EXPECT_TRUE(log.Has(0, "Detected content file " + m_list + ", loadType=[criteria content]"));
    EXPECT_EQ(CSubclientContent::LoadTypeToString(0), "invalid");
    EXPECT_EQ(CSubclientContent::LoadTypeToString(3), "exception");
}

// The flag stays true for a missing file and for a folder: the entry was recognised, so the caller
// must not go on to treat it as a path. LoadContentFile() returns no error either, which leaves
// the log and the event as the signs of the problem.
TEST_F(ContentFiles, AnUnusableFileIsConsumedLoggedAndRaisedAsAnEvent)
{
    const std::string folder = m_home.Path() + "/folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0750), 0);
    CLogCapture log(0);
    EXPECT_TRUE(Load("<INCLUDE>" + m_home.Path() + "/missing", 1));
    EXPECT_TRUE(Load("<INCLUDE>" + folder, 2));
    EXPECT_TRUE(m_content.GetConfiguration()->ScanContent.empty());
    EXPECT_TRUE(m_content.GetConfiguration()->Filters.empty());
    EXPECT_TRUE(log.HasPart(-1, "ContentFile " + m_home.Path() + "/missing does not exist, error=")) << log.Dump();
    EXPECT_TRUE(log.Has(-1, "ContentFile " + folder + " is not a regular file."));
    // One event for each of the two entries.
    EXPECT_EQ(m_sink->Calls(), (Strings{"SendMajorEvent 0x110000C0", "SendMajorEvent 0x110000C0"}));
}

// A file that looks usable but cannot be read says why in its line: a link to a regular file
// (never followed) and a file over the size cap.
TEST_F(ContentFiles, AFileThatCannotBeReadIsLoggedWithItsCause)
{
    const std::string link = m_home.Path() + "/link.txt";
    ASSERT_EQ(0, symlink(m_list.c_str(), link.c_str()));
    const std::string big = m_home.Path() + "/big.txt";
    CTempAgentHome::WriteFile(big, "/a\n");
    // The shift binds tighter than the bitwise or, so the size is 268435456 | 1 = 268435457 bytes,
    // one more than 256 MiB. truncate() extends the file without any data being written.
    ASSERT_EQ(0, truncate(big.c_str(), off_t(256) << 20 | 1));
    const struct
    {
        std::string path, cause;
    } rows[] = {{link, "is a symbolic link; it is not followed"}, {big, "bytes allowed"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.path);
        // A fresh capture for each row keeps the search below from finding the previous row's
        // line.
        CLogCapture log(0);
        EXPECT_TRUE(Load("<INCLUDE>" + row.path, 1));
        EXPECT_TRUE(m_content.GetConfiguration()->ScanContent.empty());
        const int at = log.IndexOf("Failed to open content file [" + row.path + "]: ");
        // The index has to be checked before it is used as a subscript, since a line that was not
        // found has no valid position.
        ASSERT_GE(at, 0) << log.Dump();
        EXPECT_EQ(-1, log.Lines()[size_t(at)].level);
        EXPECT_NE(std::string::npos, log.Lines()[size_t(at)].text.find(row.cause)) << log.Dump();
    }
    // The sink lives as long as the fixture, so it holds the events of both rows by now.
    EXPECT_EQ(m_sink->Calls(), (Strings{"SendMajorEvent 0x110000C0", "SendMajorEvent 0x110000C0"}));
}

// The same marked entry is stored under two keys. One copy is opened and gives its four entries,
// the other is kept as literal text at the end, so the result shows both treatments side by side.
TEST_F(ContentFiles, FilterKindsThreeAndTwoLookForContentFilesKindFiveDoesNot)
{
    CContentTestHome::PutList(m_home.Default(), "content", {"/data"});
    CContentTestHome::PutList(m_home.Default(), "filters", {"<INCLUDE>" + m_list});
    CContentTestHome::PutList(m_home.Default(), "fileFilters", {"<INCLUDE>" + m_list});
    // The record must be saved before the content object below is initialised from it.
    m_home.Save();
    CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    content.SetLoadContentFile(true);
    ASSERT_FALSE(content.Initialize().IsError());
    ASSERT_FALSE(content.LoadContent().IsError());
    ASSERT_FALSE(content.LoadFilterContent().IsError());
    EXPECT_EQ(AsVector(content.GetConfiguration()->Filters),
              (Strings{"/a", "/b", "<INCLUDE>/other", "/**/*.tmp", "<INCLUDE>" + m_list}));
}

// One scan view with the verdict expected for the fixed configuration that the test sets up.
struct ViewCase
{
    const char* name;
    const char* view; // scan view text; nullptr = no file
    bool changed;
    const char* mismatch; // expected mismatch line, "" for none
};

std::ostream& operator<<(std::ostream& out, const ViewCase& c)
{
    return out << c.name;
}

// Adds nothing of its own; it binds the parameter type, so that the test and its table of cases
// can refer to it.
class ContentChange : public ::testing::TestWithParam<ViewCase>
{
};

TEST_P(ContentChange, ComparesContentAndFiltersAsMultisets)
{
    const ViewCase& c = GetParam();
    CTempAgentHome home("skerro_view");
    const std::string path = home.Path() + "/ScanView.txt";
    if (c.view)
        CTempAgentHome::WriteFile(path, c.view);
    CSubclientContent content("2:17", "c1", CTimeStamp());
    auto config = content.GetConfiguration();
    // Given in the opposite order to the views below, so that a comparison by position would
    // report a change that is not there.
    config->ScanContent = {"/b", "/a"};
    config->Filters = {"/f"};
    config->FilterExceptions = {"/e"};
    // New content takes no part in the comparison: no view lists /new, one view has another
    // NewClientContent path, and the rows still count as unchanged.
    config->NewContent = {"/new"};
    CLogCapture log(3);
    // Starts as the opposite of the expected verdict, so a call that leaves the variable untouched
    // fails.
    bool changed = !c.changed;
    ASSERT_FALSE(content.HasSubclientContentChanged(path, changed).IsError());
    EXPECT_EQ(changed, c.changed) << log.Dump();
    // A row can be changed and still expect no mismatch line: when the lists differ in length, the
    // change is reported without naming a pair. FilterAdded is such a row, with two filters in the
    // view against one configured.
    if (*c.mismatch)
        EXPECT_TRUE(log.Has(2, c.mismatch)) << log.Dump();
    else
        EXPECT_EQ(log.Count("Mismatch"), 0u);
}

// A view line reads kind||flag||path. The kind matches in any case, but a lower-case flag makes
// the line count for nothing: one content path is then left against two, a change. Lines of other
// kinds, with flag S or with too few parts are skipped. In DuplicatesCount the view's /a, /a meets
// /a, /b: the first pair agrees and the second gives "Previous [/a] Current [/b]". No view at all
// counts as unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentChange,
    ::testing::Values(
        ViewCase{"NoFile", nullptr, false, ""},
        ViewCase{"SameInOtherOrder",
                 "ClientContent||F||/a\r\n  ClientContent||F||/b\nClientFilters||F||/f\nClientFilters||E||/e\n"
                 "NewClientContent||F||/other\nSystemFilters||F||/proc\nClientFilters||S||/s\nException||F||/x\nshort||F\n",
                 false, ""},
        ViewCase{"KindInLowerCase", "clientcontent||F||/a\nCLIENTCONTENT||F||/b\nClientFilters||F||/f\nClientFilters||E||/e\n",
                 false, ""},
        ViewCase{"FlagInLowerCaseIsIgnored",
                 "ClientContent||f||/a\nClientContent||F||/b\nClientFilters||F||/f\nClientFilters||E||/e\n", true, ""},
        ViewCase{"FilterInOtherCase", "ClientContent||F||/a\nClientContent||F||/b\nClientFilters||F||/F\nClientFilters||E||/e\n",
                 true, "Filter Mismatch. Previous [/F] Current [/f]"},
        ViewCase{"DuplicatesCount", "ClientContent||F||/a\nClientContent||F||/a\nClientFilters||F||/f\nClientFilters||E||/e\n",
                 true, "Content Mismatch. Previous [/a] Current [/b]"},
        ViewCase{"ExceptionChanged", "ClientContent||F||/a\nClientContent||F||/b\nClientFilters||F||/f\nClientFilters||E||/x\n",
                 true, "Filter Exception Mismatch. Previous [/x] Current [/e]"},
        ViewCase{"FilterAdded",
                 "ClientContent||F||/a\nClientContent||F||/b\nClientFilters||F||/f\nClientFilters||F||/g\nClientFilters||E||/e\n",
                 true, ""}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

// The view an earlier job left decides whether this job runs a true-up: one that cannot be read
// or was cut short is never taken for "unchanged" (nor for "no view"). The check fails naming
// the view.
TEST(ContentChangeDamagedView, AViewThatCannotBeReadOrIsCutShortFailsTheCheck)
{
    // Each row damages the view in its own way through make() and names the text that must end the
    // error message.
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* where;
    } cases[] = {
        {"cut in the last line", [](const std::string& path) { CTempAgentHome::WriteFile(path, "ClientContent||F||/a\nClientCont"); },
         "line 2: the last line has no line feed"},
        {"a folder in its place", [](const std::string& path) { std::filesystem::create_directories(path + "/x"); },
         "it cannot be read"},
        {"a link in its place",
         [](const std::string& path) {
             // The link's target is a complete view that agrees with the configured content, so a
             // reader that followed the link would wrongly succeed.
             CTempAgentHome::WriteFile(path + ".elsewhere", "ClientContent||F||/a\n");
             ASSERT_EQ(0, symlink((path + ".elsewhere").c_str(), path.c_str()));
         },
         "it cannot be read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome home("skerro_view");
        const std::string path = home.Path() + "/ScanView.txt";
        c.make(path);
        CSubclientContent content("2:17", "c1", CTimeStamp());
        // Agrees with the first line of the cut view. A reader that merely skipped the broken
        // second line would report "unchanged", the result this test rules out.
        content.GetConfiguration()->ScanContent = {"/a"};
        bool changed = false;
        CZuError error = content.HasSubclientContentChanged(path, changed);
        ASSERT_TRUE(error.IsError()) << "a damaged view was read as " << (changed ? "changed" : "unchanged");
        // The three kinds of damage share one error code, so a caller can recognise a damaged view
        // without reading the text.
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("The scan view [" + path + "] is incomplete or damaged: " + c.where))
            << error.AsString();
    }
}

TEST(SubclientStatusFile, EmptyWithoutGroupsAndAnErrorWhenItCannotBeCreated)
{
    CTempAgentHome home("skerro_status");
    const std::string path = home.Path() + "/FilterTot.qdf";
    // Leaves text in the file to show that saving replaces it: with no groups the result is an
    // empty file, not the old one.
    CTempAgentHome::WriteFile(path, "old text\n");
    CSubclientContent content("2:17", "c1", CTimeStamp());
    ASSERT_FALSE(content.SaveSubclientStatus(path).IsError());
    EXPECT_EQ(CTempAgentHome::ReadFile(path), "");
    ASSERT_FALSE(content.ProcessFilterContent({"SCNODIRS", {}}).IsError());
    // The entries include an empty one and one with a trailing blank. Both must reach the file
    // unchanged, the empty one as an empty line below the group's name.
    ASSERT_FALSE(content.ProcessFilterContent({"PRUNEDIRS", {"", "NONAMES", "/x "}}).IsError());
    ASSERT_FALSE(content.SaveSubclientStatus(path).IsError());
    // Saved twice on purpose: the second save must neither append to the first nor find the groups
    // used up.
    ASSERT_FALSE(content.SaveSubclientStatus(path).IsError());
    EXPECT_EQ(CTempAgentHome::ReadFile(path), "SCNODIRS\nPRUNEDIRS\n\nNONAMES\n/x \n");

    CZuError error = content.SaveSubclientStatus(home.Path() + "/no/such/folder/FilterTot.qdf");
    ASSERT_TRUE(error.IsError());
    // The missing parent folders are not created, and the failure keeps the system's errno instead
    // of a general code.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error)) << error.AsString();
    EXPECT_NE(error.AsString().find("Failed create/open file ["), std::string::npos) << error.AsString();
}

} // namespace
