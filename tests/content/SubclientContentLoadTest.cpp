// Loading a subclient's content through the whole sequence of the subclient content.
#include <gtest/gtest.h>

#include <memory>

#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/Content/CCanonicalPath.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Scan/CSubclientContent.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "content/CContentTestHome.h"
#include "content/CRecordingEventSink.h"
#include "content/CTestSubclientContent.h"
#include "support/CLogCapture.h"
#include "support/TestNames.h"

namespace
{
using Strings = std::vector<std::string>;

// The configuration keeps its lists as std::list; a vector can be compared directly with the
// expected Strings, order and duplicates included.
Strings AsVector(const std::list<std::string>& list)
{
    return Strings(list.begin(), list.end());
}

// The symbolic-link tests use another job id, so the two groups of tests do not read each other's
// journal lines.
const int64_t kJobId = 9101;

// Gives each test its own home with a default and a second subclient whose contents overlap, a
// server answer with two new paths, and a recording event sink. Tests change the records and call
// Save again before they build the content object, since the load works from the saved home.
class SubclientContentLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trailing slash of "/home/" is deliberate: the loaded content has "/home", while the
        // status file keeps the configured spelling. Both entries of the second subclient lie
        // below entries of this one, so they turn into exceptions of the default subclient.
        CContentTestHome::PutList(m_home.Default(), "content", {"/data", "/home/", "/srv"});
        CContentTestHome::PutList(m_home.Second(), "content", {"/data/proj", "/home/shared"});
        // The second path ends in a line break, which has to be trimmed: the tests expect
        // "/new/b".
        m_home.Server().put("modifiedFileListResponse",
                            "<App_GetModifiedFileListResp><fileList>/new/a</fileList><fileList>/new/b\r\n</fileList>"
                            "</App_GetModifiedFileListResp>");
        m_home.Save();
        // The sink is shared by the whole process, so the previous one is kept here and put back
        // in TearDown.
        m_oldSink = ISendEventInterface::GetInstance();
        ISendEventInterface::SetInstance(m_sink);
    }

    void TearDown() override
    {
        ISendEventInterface::SetInstance(m_oldSink);
        // Some tests create the job client and others rely on there being none, so it must not
        // outlive its test.
        CBackupJobClient::resetInstance();
    }

    // The default reference time is a set one, which the request for new content needs. Pass an
    // empty CTimeStamp to load without that request.
    std::unique_ptr<CTestSubclientContent> Make(const char* appId = CContentTestHome::kDefaultAppId,
                                                CTimeStamp reference = CTimeStamp(1))
    {
        std::unique_ptr<CTestSubclientContent> content(new CTestSubclientContent(appId, "c1", reference));
        // The std::string on the right makes this a comparison of characters; two plain pointers
        // would be compared by address.
        content->SetDefaultSubClient(appId == std::string(CContentTestHome::kDefaultAppId));
        return content;
    }

    // A failed ASSERT in a helper only leaves the helper, so the calling test would run on without
    // a client.
    void StartJobClient() { ASSERT_TRUE(CBackupJobClient::createInstance("keyhub", kJobId, 0, 4, false, "t")); }

    CContentTestHome m_home;
    std::shared_ptr<CRecordingEventSink> m_sink = std::make_shared<CRecordingEventSink>();
    ISendEventInterfacePtr m_oldSink;
};

TEST_F(SubclientContentLoad, RunsEveryStepAndFillsTheLists)
{
    auto content = Make();
    // Has to be written before Process, which copies the type from the bag into the request, where
    // it is checked as backupType="2".
    SXScannerConfigurationBagId::idBackupType.Write(*content->GetConfiguration()->ContentBag, uint32_t(2));
    CLogCapture log(2);
    CZuError error = content->Process();
    ASSERT_FALSE(error.IsError()) << error.AsString() << log.Dump();

    auto config = content->GetConfiguration();
    EXPECT_EQ(content->GetSubclientName(), "default");
    EXPECT_EQ(AsVector(config->ScanContent), (Strings{"/data", "/home", "/srv"}));
    EXPECT_EQ(AsVector(config->ScanContentExceptions), (Strings{"/data/proj", "/home/shared"}));
    EXPECT_EQ(AsVector(config->NewContent), (Strings{"/new/a", "/new/b"}));
    // Lists the later loading steps in the order they ran; the same list stays empty when the
    // content step fails.
    EXPECT_EQ(content->steps, (Strings{"LoadFilterContent", "LoadSystemFilters", "LoadAndParseBlackListScanContent"}));
    // Process has also built the filter sets: "/data/x" falls under "/data", while "/data/proj/x"
    // is taken out again by the second subclient's "/data/proj".
    EXPECT_TRUE(config->ScanContentSet.IsIn("/data/x", false));
    EXPECT_FALSE(config->ScanContentSet.IsIn("/data/proj/x", false));
    EXPECT_FALSE(content->GetWellKnownFolderImpl() == nullptr);

    // One request carrying the subclient id, the last backup time and the backup type.
    ASSERT_EQ(log.Count("XML Request ["), 1u) << log.Dump();
    const std::string request = log.Lines()[log.IndexOf("XML Request [")].text;
    EXPECT_NE(request.find("subclientId=\"17\""), std::string::npos) << request;
    EXPECT_NE(request.find("lastBackupTime=\"0\""), std::string::npos) << request;
    EXPECT_NE(request.find("backupType=\"2\""), std::string::npos) << request;
    EXPECT_TRUE(log.Has(0, "2 new contents discovered"));

    // A default subclient whose content is not exactly "/" records false.
    bool root = true;
    // The variable starts as true, so the false checked next can only come from the bag.
    EXPECT_FALSE(SXScannerConfigurationBagId::idIsDefaultSCContentRoot.Read(*config->ContentBag, root).IsError());
    EXPECT_FALSE(root);

    // Drops the lines of the load, so that the checks below see the dump alone.
    log.Clear();
    config->DumpToLog(1, 0);
    EXPECT_TRUE(log.Has(0, "List=ScanContentExceptions, size=2")) << log.Dump();
    EXPECT_TRUE(log.Has(0, "    2 [/new/b]"));
}

TEST_F(SubclientContentLoad, OverlapSwitchAndMissingReferenceTimeLeaveTheirListsEmpty)
{
    // Two separate causes are tested in one load: the empty reference time suppresses the request
    // and with it NewContent, and the switch keeps the second subclient's content out of the
    // exceptions.
    auto content = Make(CContentTestHome::kDefaultAppId, CTimeStamp());
    content->SetDisableSkipOverlappingContent(true);
    CLogCapture log(2);
    ASSERT_FALSE(content->Process().IsError()) << log.Dump();
    EXPECT_TRUE(content->GetConfiguration()->ScanContentExceptions.empty());
    EXPECT_TRUE(content->GetConfiguration()->NewContent.empty());
    EXPECT_EQ(log.Count("XML Request ["), 0u);
    EXPECT_TRUE(log.Has(0, "Will not skip content of other Subclients with overlapping content"));
}

// The overlap switch (archiving jobs) drops only the other subclients' content from the
// exceptions: the subclient's own exceptions hold with it and without it, also a marked one of a
// subclient that is not the default.
TEST_F(SubclientContentLoad, OwnExceptionsHoldWithTheOverlapSwitch)
{
    const std::string marker = CCanonicalPath::kWildcardMarker;
    // "//srv/./cache/" loads as "/srv/cache/": the double slash and the "." go, but the trailing
    // slash stays, unlike that of a content entry.
    CContentTestHome::PutList(m_home.Default(), "contentExceptions", {"/data/scratch", "//srv/./cache/"});
    CContentTestHome::PutList(m_home.Second(), "contentExceptions", {"/data/proj/tmp", "/data/proj/*.o" + marker});
    m_home.Save();
    struct Row
    {
        const char* appId;
        bool disableSkipOverlap;
        Strings exceptions;
    };
    // A subclient's own exceptions come first, followed by the other subclient's content. The
    // second subclient's rows are the same with and without the switch, because the default
    // subclient's content adds nothing to its exceptions.
    const Row rows[] = {
        {CContentTestHome::kDefaultAppId, false, {"/data/scratch", "/srv/cache/", "/data/proj", "/home/shared"}},
        {CContentTestHome::kDefaultAppId, true, {"/data/scratch", "/srv/cache/"}},
        {CContentTestHome::kSecondAppId, false, {"/data/proj/tmp", "/data/proj/*.o"}},
        {CContentTestHome::kSecondAppId, true, {"/data/proj/tmp", "/data/proj/*.o"}},
    };
    for (const Row& row : rows)
    {
        // Names the row in failure messages, since all rows share the same checks.
        SCOPED_TRACE(std::string(row.appId) + (row.disableSkipOverlap ? " with the switch" : " without the switch"));
        auto content = Make(row.appId);
        content->SetDisableSkipOverlappingContent(row.disableSkipOverlap);
        CLogCapture log(2);
        ASSERT_FALSE(content->Process().IsError()) << log.Dump();
        EXPECT_EQ(row.exceptions, AsVector(content->GetConfiguration()->ScanContentExceptions)) << log.Dump();
        EXPECT_EQ(row.disableSkipOverlap, log.Has(0, "Will not skip content of other Subclients with overlapping content"));
    }
}

// A ".." entry is refused: content is left out (the rest is scanned), an exception or filter
// fails the load, since without it the job would select more, or less, than configured.
TEST_F(SubclientContentLoad, DotDotEntriesAreNeverResolved)
{
    struct Row
    {
        const char* list;
        bool fails;
    };
    for (const Row& row : {Row{"content", false}, Row{"contentExceptions", true}, Row{"filters", true},
                           Row{"filterExceptions", true}, Row{"fileFilters", true}})
    {
        SCOPED_TRACE(row.list);
        // A fresh home for each row keeps one row's refused entry out of the next row's load.
        CContentTestHome home;
        CContentTestHome::PutList(home.Default(), "content", {"/srv"});
        CContentTestHome::PutList(home.Default(), row.list, {"/srv/../etc"});
        // PutList replaces a list, so for this row the line above has overwritten "/srv". Both
        // entries are set again, the refused one first, to show that loading goes on past it and
        // still finds something to scan.
        if (std::string(row.list) == "content")
            CContentTestHome::PutList(home.Default(), "content", {"/srv/../etc", "/srv"});
        home.Save();
        // CSubclientContent is used directly instead of CTestSubclientContent, because the filter
        // rows depend on the real filter loading. The empty reference time keeps the new-content
        // request out of the test.
        CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
        CLogCapture log(0);
        CZuError error = content.Process();
        EXPECT_EQ(row.fails, error.IsError()) << error.AsString() << log.Dump();
        // The refused entry must be named in the log in either case; for content this is the trace
        // left of an entry that was skipped while the load succeeded.
        EXPECT_TRUE(log.HasPart(-1, "/srv/../etc")) << log.Dump();
        if (row.fails)
        {
            EXPECT_EQ(FXWin32::kInvalidParameter, FXErrorUtil::GetWin32(error));
            // The error quotes the entry as it was configured, not a resolved "/etc".
            EXPECT_NE(std::string::npos, error.AsString().find("[/srv/../etc]")) << error.AsString();
            continue;
        }
        EXPECT_EQ(Strings{"/srv"}, AsVector(content.GetConfiguration()->ScanContent));
    }
}

TEST_F(SubclientContentLoad, ARequestTheServerRefusesOnlyDropsNewContent)
{
    // Makes the server refuse the request itself; the next test covers an answer that arrives but
    // cannot be used.
    m_home.Server().put("fail.getModifiedFileList", "5");
    m_home.Save();
    auto content = Make();
    CLogCapture log(0);
    CZuError error = content->Process();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_TRUE(content->GetConfiguration()->NewContent.empty());
    // All three configured entries are still there, so the refusal costs the new content and
    // nothing else.
    EXPECT_EQ(content->GetConfiguration()->ScanContent.size(), 3u);
    EXPECT_TRUE(log.HasPart(-1, "new content feature disabled for this scan")) << log.Dump();
}

TEST_F(SubclientContentLoad, AnUnreadableResponseMeansNoNewContent)
{
    // Well-formed XML with an unexpected root element: the request goes through, and it is the
    // reading of the answer that gives up.
    m_home.Server().put("modifiedFileListResponse", "<Other/>");
    m_home.Save();
    auto content = Make();
    CLogCapture log(0);
    ASSERT_FALSE(content->Process().IsError());
    EXPECT_TRUE(content->GetConfiguration()->NewContent.empty());
    EXPECT_TRUE(log.HasPart(-1, "defaulting to no new subclient content"));
}

TEST_F(SubclientContentLoad, TheProductionObjectLoadsEveryKindAndRecordsTheGroups)
{
    CContentTestHome::PutList(m_home.Default(), "filterExceptions", {"/data/keep"});
    CContentTestHome::PutList(m_home.Default(), "filters", {"/data/tmp"});
    CContentTestHome::PutList(m_home.Default(), "fileIncludes", {"/data/keep.log"});
    CContentTestHome::PutList(m_home.Default(), "fileFilters", {"*.o"});
    m_home.Save();
    // The empty reference time leaves NewContent out, so the expected lists hold configured
    // entries only.
    CSubclientContent content(CContentTestHome::kDefaultAppId, "c1", CTimeStamp());
    CZuError error = content.Process();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    auto config = content.GetConfiguration();
    // The file include is appended to the content after the configured folders.
    EXPECT_EQ(AsVector(config->ScanContent), (Strings{"/data", "/home", "/srv", "/data/keep.log"}));
    EXPECT_EQ(AsVector(config->Filters), (Strings{"/data/tmp", "/**/*.o"}));
    EXPECT_EQ(AsVector(config->FilterExceptions), (Strings{"/data/keep"}));
    const std::string status = m_home.Path() + "/FilterTot.qdf";
    ASSERT_FALSE(content.SaveSubclientStatus(status).IsError());
    EXPECT_EQ(CTempAgentHome::ReadFile(status), "SCDIRNAMES\n/data\n/home/\n/srv\nSCNODIRS\n/data/proj\n/home/shared\n"
                                                "NOPRUNEDIRS\n/data/keep\nPRUNEDIRS\n/data/tmp\nYESNAMES\n/data/keep.log\n"
                                                "NONAMES\n*.o\n");
}

// Initialize is timed into counter 0, the loading steps together into counter 1, also when a
// step fails; a failed Initialize times nothing more.
TEST_F(SubclientContentLoad, StepsAreTimedIntoTheirCounters)
{
    // Saves the process-wide counters when it is constructed, so it must stand before SetInstance
    // below. Its destructor puts them back even if an ASSERT leaves the test early.
    struct Installed
    {
        CScanPerformanceCounterPtr old = CScanPerformanceCounter::GetInstance();
        ~Installed() { CScanPerformanceCounter::SetInstance(old); }
    } restore;
    auto counters = std::make_shared<CScanPerformanceCounter>();
    ASSERT_FALSE(counters->Initialize().IsError());
    CScanPerformanceCounter::SetInstance(counters);
    CTimeCounter* initialize = counters->GetCounter(0);
    CTimeCounter* steps = counters->GetCounter(1);

    // The counts add up over the three loads of this test: 1 and 1 after this one, 2 and 2 after
    // the failed content step, 3 and 2 after the failed Initialize.
    ASSERT_FALSE(Make()->Process().IsError());
    EXPECT_EQ(1u, initialize->GetCount());
    EXPECT_EQ(1u, steps->GetCount());

    CContentTestHome::PutList(m_home.Default(), "content", {});
    m_home.Save();
    EXPECT_TRUE(Make()->Process().IsError());  // the content step fails
    EXPECT_EQ(2u, initialize->GetCount());
    EXPECT_EQ(2u, steps->GetCount());

    // Initialize fails for this id, so the timing of the steps is never reached and their count
    // stays at 2.
    CZuError error = Make("2:99")->Process();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("Initialize failed")) << error.AsString();
    EXPECT_EQ(3u, initialize->GetCount());
    EXPECT_EQ(2u, steps->GetCount());
    // Counters 0 and 1 are the only ones the load may touch; a count in another one would mean a
    // wrong index.
    for (int other = 2; other < CScanPerformanceCounter::eCounterTypeCount; ++other)
        EXPECT_EQ(0u, counters->GetCounter(other)->GetCount()) << other;
}

TEST_F(SubclientContentLoad, ASubclientWithoutContentHasNothingToBackUp)
{
    CContentTestHome::PutList(m_home.Default(), "content", {});
    m_home.Save();
    auto content = Make();
    CZuError error = content->Process();
    ASSERT_TRUE(error.IsError());
    // The empty list is reported with a general error code and a text naming the subclient, unlike
    // entries without a path, which carry the kNoContent event.
    EXPECT_EQ(FXErrorUtil::GetWin32(error), FXWin32::kErrorsEncountered);
    EXPECT_NE(error.AsString().find("Nothing to backup, sub-client=default"), std::string::npos) << error.AsString();
    EXPECT_NE(error.AsString().find("Failed to load subclient content"), std::string::npos);
    // The content step comes first and its failure ends the load, so no later step has been
    // recorded.
    EXPECT_TRUE(content->steps.empty());
}

TEST_F(SubclientContentLoad, ContentWithoutAPathFailsWithTheEmptyContentEvent)
{
    // The list is not empty, so the content step passes, but neither entry gives a path: the first
    // only sets MigrationAssistantInContent and the second is a bare line break. The failure
    // therefore comes later, in PostProcess.
    CContentTestHome::PutList(m_home.Default(), "content", {"%MigrationAssistant%", "\r\n"});
    m_home.Save();
    auto content = Make();
    CZuError error = content->Process();
    ASSERT_TRUE(error.IsError());
    EXPECT_EQ(FXErrorUtil::GetEventMessage(error), FXEventId::kNoContent);
    EXPECT_NE(error.AsString().find("PostProcess failed"), std::string::npos);
    EXPECT_TRUE(content->GetConfiguration()->MigrationAssistantInContent);
    // Comparing the whole call list also shows that the event is sent once and that no other call
    // reaches the sink.
    EXPECT_EQ(m_sink->Calls(), (Strings{"SetPendingCauseAndEvent 0x1100000B 6 0"}));
}

TEST_F(SubclientContentLoad, EmptyContentWithoutAnEventSinkStillFails)
{
    // TearDown puts back the sink saved in SetUp, so the null does not reach other tests.
    ISendEventInterface::SetInstance(nullptr);
    // Written in lower case and with a leading slash, the entry still does not count as a path to
    // scan.
    CContentTestHome::PutList(m_home.Default(), "content", {"/%migrationassistant%"});
    m_home.Save();
    auto content = Make();
    CLogCapture log(0);
    CZuError error = content->Process();
    EXPECT_EQ(FXErrorUtil::GetEventMessage(error), FXEventId::kNoContent);
    EXPECT_TRUE(log.HasPart(-1, "No event sink")) << log.Dump();
}

// One failed configuration load: the loader's code selects the call, "3" a major event and "2" a
// pending cause with its event. Without a client there is nothing to call, and a log line is
// expected instead.
struct LoadFailureCase
{
    const char* errCode;       // loader's error code
    bool jobClient;            // a job-manager client exists
    const char* expectedCall;  // journaled call, or "" for none
};

// Adds only the parameter to the fixture, so the homes and the sink are set up afresh for each
// case.
class SubclientConfigurationLoadFailure : public SubclientContentLoad,
                                          public ::testing::WithParamInterface<LoadFailureCase>
{
};

TEST_P(SubclientConfigurationLoadFailure, ReportsThroughTheJobManager)
{
    const LoadFailureCase& c = GetParam();
    // The first entry makes loading the default subclient fail, the second sets the code that the
    // failure carries.
    m_home.Default().put("fail.load", "-1");
    m_home.Default().put("options.loadErrCode", c.errCode);
    m_home.Save();
    // The journal is kept by job id and all cases use the same one, so lines of an earlier case
    // could otherwise satisfy the search below.
    CJobJournal::Remove(kJobId);
    if (c.jobClient)
        StartJobClient();
    auto content = Make();
    CLogCapture log(0);
    CZuError error = content->Process();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(error.AsString().find("Sub-client configuration load failed, AppId=2:17"), std::string::npos)
        << error.AsString();
    std::string journal;
    for (const std::string& line : CJobJournal::ReadLines(kJobId))
        journal += line + "\n";
    // Looks at the first character: an empty string means that no call is expected.
    if (*c.expectedCall)
    {
        EXPECT_NE(journal.find(c.expectedCall), std::string::npos) << journal;
    }
    else
    {
        EXPECT_TRUE(log.HasPart(-1, "No job-manager client")) << log.Dump();
    }
    // Only the major event is checked for the subclient's name; the pending-cause case skips this.
    if (std::string(c.expectedCall).find("MajorEvent") != std::string::npos)
    {
        EXPECT_NE(journal.find("\"default\""), std::string::npos) << journal;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SubclientConfigurationLoadFailure,
                         ::testing::Values(LoadFailureCase{"3", true, "MajorEvent 0x11000049"},
                                           LoadFailureCase{"2", true, "setPendingCauseAndEvent 0x1c000075 6 0"},
                                           LoadFailureCase{"3", false, ""}),
                         [](const ::testing::TestParamInfo<LoadFailureCase>& info) {
                             // The client flag has to be part of the name, because two cases share
                             // code "3" and test names must be unique: ErrCode3_WithJobClient and
                             // ErrCode3_WithoutJobClient.
                             return std::string("ErrCode") + info.param.errCode +
                                    (info.param.jobClient ? "_WithJobClient" : "_WithoutJobClient");
                         });

// One content list with the value expected in the bag. "absent" differs from "false": the first
// means that nothing was written, the second that the subclient is the default one but its content
// is not the root alone.
struct DefaultRootCase
{
    Strings content;
    bool isDefault;
    const char* expected;  // "true", "false" or "absent"
};

class DefaultSubclientRoot : public SubclientContentLoad, public ::testing::WithParamInterface<DefaultRootCase>
{
};

TEST_P(DefaultSubclientRoot, MarksOnlyTheSoleRootEntry)
{
    const DefaultRootCase& c = GetParam();
    CContentTestHome::PutList(m_home.Default(), "content", c.content);
    m_home.Save();
    auto content = Make();
    // Overrides the flag that Make derived from the id, and must come before Process, which
    // decides by it whether the value is written.
    content->SetDefaultSubClient(c.isDefault);
    ASSERT_FALSE(content->Process().IsError());
    bool root = false;
    // Reading a value that was never written returns an error, which is how "absent" is told from
    // a stored false.
    CZuError read = SXScannerConfigurationBagId::idIsDefaultSCContentRoot.Read(*content->GetConfiguration()->ContentBag, root);
    if (std::string(c.expected) == "absent")
    {
        EXPECT_TRUE(read.IsError());
    }
    else
    {
        ASSERT_FALSE(read.IsError());
        EXPECT_EQ(root, std::string(c.expected) == "true");
    }
}

// "/" with a line break and "//" both reduce to the root and give true. "/ " keeps its space and
// is another path, and a second entry next to "/" also gives false. For a subclient that is not
// the default nothing is recorded, even with "/" alone.
INSTANTIATE_TEST_SUITE_P(Cases, DefaultSubclientRoot,
                         ::testing::Values(DefaultRootCase{{"/"}, true, "true"},
                                           DefaultRootCase{{"/\r\n"}, true, "true"},
                                           DefaultRootCase{{"//"}, true, "true"},
                                           DefaultRootCase{{"/ "}, true, "false"},
                                           DefaultRootCase{{"/", "/data"}, true, "false"},
                                           DefaultRootCase{{"/"}, false, "absent"}),
                         [](const ::testing::TestParamInfo<DefaultRootCase>& info) {
                             // Joins the entries, for instance to "/ /data". Slashes and spaces
                             // are not allowed in test names, so the text goes through
                             // TestNames::Numbered together with the index.
                             std::string text;
                             for (const std::string& entry : info.param.content)
                                 text += (text.empty() ? "" : " ") + entry;
                             return TestNames::Numbered(text, info.index) + (info.param.isDefault ? "_Default" : "_NotDefault");
                         });

} // namespace
