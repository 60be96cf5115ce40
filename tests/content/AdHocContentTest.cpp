// Ad-hoc content: where the paths of an ad-hoc job come from, criteria lines, and what becomes of
// the subclient's own content, exceptions and filters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSubclientContentAdHoc.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "content/CContentTestHome.h"
#include "content/CRecordingEventSink.h"
#include "support/CLogCapture.h"

namespace
{
using Strings = std::vector<std::string>;
namespace id = SXScannerConfigurationBagId;

// The number is repeated in the names "tasks/4711.json" and "DRBackupListFile_4711", so they have
// to change together.
const int64_t kJob = 4711;

Strings AsVector(const std::list<std::string>& list) { return Strings(list.begin(), list.end()); }

struct TokenCase
{
    const char* line;
    Strings tokens;
};

// The splitter does not check the number of fields: "/a,1" gives two tokens and "/a,1,2,3" four. A
// trailing comma yields an empty last token, and a blank after a comma stays in its token, which
// matters later when the type is compared.
const TokenCase kTokens[] = {
    {"/a,1,10", {"/a", "1", "10"}},
    {"\"/a,b\",4,0", {"/a,b", "4", "0"}},
    {"\"\"\"x\"\"\",1,2", {"\"x\"", "1", "2"}},
    // A doubled double quote inside quotes is one double quote (CSV).
    {"\"x\"\"y\",1,2", {"x\"y", "1", "2"}},
    {"/a,1,", {"/a", "1", ""}},
    {"/a,1", {"/a", "1"}},
    {"/a,1,2,3", {"/a", "1", "2", "3"}},
    {"/a, 1,2", {"/a", " 1", "2"}},
    {"/a,4,\"\"", {"/a", "4", ""}},
};
} // namespace

TEST(AdHocCriteriaTokens, LinesSplitAsCsv)
{
    for (const TokenCase& c : kTokens)
    {
        // Starts with a stale entry to show that the call replaces the vector's content and does
        // not append to it.
        Strings tokens = {"left over"};
        generateTokens(c.line, tokens);
        EXPECT_EQ(c.tokens, tokens) << c.line;
    }
}

class AdHocContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CContentTestHome::PutList(m_home.Default(), "content", {"/sc/data", "/sc/more/"});
        CContentTestHome::PutList(m_home.Default(), "contentExceptions", {"/sc/data/ex"});
        CContentTestHome::PutList(m_home.Default(), "filters", {"*.tmp"});
        CContentTestHome::PutList(m_home.Default(), "filterExceptions", {"/sc/data/keep.tmp"});
        // PutList only changes the record in memory; the job reads the subclient from the saved
        // files, so Save has to follow the lists.
        m_home.Save();
        // The sink is shared by the whole process. The old one is kept and put back in TearDown,
        // or later tests would go on recording into this fixture.
        m_oldSink = ISendEventInterface::GetInstance();
        ISendEventInterface::SetInstance(m_sink);
        m_results = m_home.Path() + "/results";
        ASSERT_EQ(0, mkdir(m_results.c_str(), 0750));
        // Shares m_options with the fixture, so values a test writes through Bag() before Process
        // are seen by the job.
        m_adhoc = std::make_shared<CSubclientContentAdHoc>("2:17", kJob, m_options, m_results);
    }
    void TearDown() override { ISendEventInterface::SetInstance(m_oldSink); }

    CBagPtr Bag() { return m_options->GetConfigurationBag(); }
    void Server(const std::string& relative, const std::string& text)
    {
        const std::string path = CAgentHome::ServerDirectory() + "/" + relative;
        // The part before the last "/" is the folder to create, for example ".../tasks" for
        // "tasks/4711.json". A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_FALSE(CAgentHome::EnsureFolder(path.substr(0, path.rfind('/'))).IsError());
        CTempAgentHome::WriteFile(path, text);
    }
    // The task of the job: its directive option (0), its option document, its typed options.
    void Task(const std::string& directive, const std::string& xml = "", const std::string& typed = "")
    {
        // The typed options are pasted directly behind option "0", so a non-empty text must begin
        // with its own comma, as in ,"698216185":"from-task".
        std::string options = "\"0\":\"" + directive + "\"" + typed;
        // Nothing is escaped here: a double quote in the option document would end the JSON
        // string, which is why the documents use single quotes for attributes.
        Server("tasks/4711.json", "{\"options\":{" + options + "}" + (xml.empty() ? "" : ",\"xmlOptions\":\"" + xml + "\"") + "}");
    }
    std::string Directive(const std::string& name, const std::string& text, mode_t mode = 0640)
    {
        const std::string path = m_home.Path() + "/" + name;
        CTempAgentHome::WriteFile(path, text);
        // Sets the mode explicitly because the umask may have changed the one the file was created
        // with, and the job's decision depends on it: 0640 is accepted, 0660 and 0666 are not.
        chmod(path.c_str(), mode);
        return path;
    }
    // Gives false both for a missing value and for a stored false; a test that must tell them
    // apart asks Exists.
    bool Criteria()
    {
        bool value = false;
        id::idOnDemandCriteriaBased.TryRead(*Bag(), value);
        return value;
    }

    CContentTestHome m_home;
    std::shared_ptr<CScannerOptions> m_options = std::make_shared<CScannerOptions>();
    std::shared_ptr<CRecordingEventSink> m_sink = std::make_shared<CRecordingEventSink>();
    ISendEventInterfacePtr m_oldSink;
    std::string m_results;
    std::shared_ptr<CSubclientContentAdHoc> m_adhoc;
};

TEST_F(AdHocContentTest, DirectiveFileOfTheSchedulerIsTheContent)
{
    Task(Directive("directive", " /x/one \n\n/x/two\r\n"));
    CZuError error = m_adhoc->Process();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Blanks around a line, the carriage return and the empty line are gone. This differs from
    // paths in the option document, which keep their trailing blanks.
    EXPECT_EQ((Strings{"/x/one", "/x/two"}), AsVector(m_adhoc->GetConfiguration()->ScanContent));
    // The subclient's content is kept aside, its exceptions dropped, no system filters.
    EXPECT_EQ((Strings{"/sc/data", "/sc/more"}), AsVector(m_adhoc->GetSubclientContentList()));
    // SetUp configured the exception "/sc/data/ex", so an empty list here shows that the job
    // removed it.
    EXPECT_TRUE(m_adhoc->GetConfiguration()->ScanContentExceptions.empty());
    EXPECT_TRUE(m_adhoc->GetConfiguration()->SystemFilters.empty());
    EXPECT_FALSE(Criteria());
}

TEST_F(AdHocContentTest, TaskOptionPathsWhenNoDirectiveFile)
{
    const std::string xml = "<TMMsg_JobOption><BackupOptions><adHocBkpContents><path>  </path><path> /t/a </path>"
                            "<path>/t/b</path></adHocBkpContents></BackupOptions></TMMsg_JobOption>";
    // With an empty directive only the option document can supply paths. Its first path consists
    // of blanks and is left out altogether.
    Task("", xml);
    CZuError error = m_adhoc->Process();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    // Blanks before a path are dropped; those at its end are part of its last name.
    EXPECT_EQ((Strings{"/t/a ", "/t/b"}), AsVector(m_adhoc->GetConfiguration()->ScanContent));
    EXPECT_FALSE(id::idOnDemandCriteriaBased.Exists(*Bag()));
}

TEST_F(AdHocContentTest, NoSourceAtAllIsEmptyContentWithItsEvent)
{
    // The document can be read but names no path, so the result is the "empty" error and not the
    // one for unreadable options.
    Task("", "<TMMsg_JobOption/>");
    CZuError error = m_adhoc->Process();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kEmpty)) << error.AsString();
    EXPECT_EQ((Strings{"SetPendingCauseAndEvent 0x1100006A 6 0"}), m_sink->Calls());

    // Task options that cannot be read: their own event.
    CSubclientContentAdHoc second("2:17", kJob, m_options, m_results);
    Server("tasks/4711.json", "{\"options\":{}}");
    error = second.Process();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXEventId::kTaskOptions)) << error.AsString();
    // Both jobs report to the same sink, so only the last call belongs to the second one.
    EXPECT_EQ("SetPendingCauseAndEvent 0x11000076 6 0", m_sink->Calls().back());
}

// A directive file that is a link, that others may write, or whose path is longer than the
// scheduler's buffer is refused: the job falls back to its task options, never reads it.
TEST_F(AdHocContentTest, UnsafeOrTooLongDirectivesAreRefused)
{
    const std::string xml = "<TMMsg_JobOption><BackupOptions><adHocBkpContents><path>/t/fallback</path>"
                            "</adHocBkpContents></BackupOptions></TMMsg_JobOption>";
    // The link's target is itself an acceptable directive file, so a refusal can only be due to
    // the link.
    const std::string safe = Directive("safe", "/x/planted\n");
    const std::string link = m_home.Path() + "/link";
    ASSERT_EQ(0, symlink(safe.c_str(), link.c_str()));
    const std::string longPath = m_home.Path() + "/" + std::string(1100, 'd');
    // The first 200 characters of longPath plus 900 more make 1100, however long the home folder's
    // own path is. No file is created under this name.
    const std::string longDirective = longPath.substr(0, 200) + std::string(900, 'e');
    const std::string candidates[] = {link, Directive("open", "/x/planted\n", 0666), Directive("group", "/x/planted\n", 0660),
                                      longDirective};
    for (const std::string& directive : candidates)
    {
        // A new object for each candidate, so that content loaded for the previous one cannot
        // satisfy the check.
        CSubclientContentAdHoc adhoc("2:17", kJob, m_options, m_results);
        Task(directive, xml);
        CLogCapture log(0);
        CZuError error = adhoc.Process();
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ((Strings{"/t/fallback"}), AsVector(adhoc.GetConfiguration()->ScanContent)) << directive;
        EXPECT_TRUE(log.HasPart(0, "GetAdHocDirectiveFile failed")) << log.Dump();
    }
}

TEST_F(AdHocContentTest, KeyhubDRJobsReadTheListFileOfTheBaseFolder)
{
    id::idAppType.Write(*Bag(), uint64_t(1000));
    CTempAgentHome::WriteFile(CAgentHome::Root() + "/DRBackupListFile_4711", "/dr/one\n");
    // The scheduler's directive names a different path, so the result shows which of the two files
    // was read.
    Task(Directive("directive", "/x/sched\n"));
    CZuError error = m_adhoc->Process();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ((Strings{"/dr/one"}), AsVector(m_adhoc->GetConfiguration()->ScanContent));
}

struct HonorCase
{
    const char* name;
    int setting;  // -1 absent
    bool criteria;
    bool honor;
};

// Found by GoogleTest through argument lookup, so a failing case is printed by its name and not as
// raw bytes.
void PrintTo(const HonorCase& c, std::ostream* os) { *os << c.name; }

// Without the setting the kind of job decides: criteria jobs honour the filters, plain ones
// discard them. A stored 0 or 1 overrides that for both kinds.
const HonorCase kHonor[] = {
    {"AbsentPlain", -1, false, false}, {"AbsentCriteria", -1, true, true}, {"ZeroPlain", 0, false, false},
    {"ZeroCriteria", 0, true, false},  {"OnePlain", 1, false, true},       {"OneCriteria", 1, true, true},
};

// Takes the parameter through WithParamInterface because AdHocContentTest already derives from
// ::testing::Test, and TestWithParam would bring in a second one.
class AdHocHonorFilters : public AdHocContentTest, public ::testing::WithParamInterface<HonorCase>
{
};

TEST_P(AdHocHonorFilters, SubclientFiltersHonouredOrDiscarded)
{
    // The configuration is filled by hand and PostProcess called directly, so the outcome depends
    // on the two bag values and not on a task file.
    m_adhoc->GetConfiguration()->ScanContent = {"/x/one"};
    m_adhoc->GetConfiguration()->ScanContentExceptions = {"/sc/data/ex"};
    m_adhoc->GetConfiguration()->Filters = {"*.tmp"};
    m_adhoc->GetConfiguration()->FilterExceptions = {"/sc/data/keep.tmp"};
    if (GetParam().setting >= 0)
        id::idOnDemandHonorSCFilters.Write(*Bag(), GetParam().setting != 0);
    id::idOnDemandCriteriaBased.Write(*Bag(), GetParam().criteria);
    CLogCapture log(0);
    ASSERT_FALSE(m_adhoc->PostProcess().IsError());
    // Content exceptions are dropped in all six cases; the setting decides about filters and
    // filter exceptions only.
    EXPECT_TRUE(m_adhoc->GetConfiguration()->ScanContentExceptions.empty());
    EXPECT_EQ(GetParam().honor ? 1u : 0u, m_adhoc->GetConfiguration()->Filters.size());
    EXPECT_EQ(GetParam().honor ? 1u : 0u, m_adhoc->GetConfiguration()->FilterExceptions.size());
    EXPECT_TRUE(log.HasPart(0, std::string("AdHoc job will ") + (GetParam().honor ? "honor" : "discard") +
                                   " subclient filters and exceptions"));
    // The saved filters always reach the subclient filter set.
    ASSERT_FALSE(m_adhoc->FinalizeADHocConfiguration().IsError());
    // Holds for discarding jobs too: with ZeroPlain the scan configuration has 0 filters while
    // this set has 1. PostProcess has to run before the finalizing call, since it is what puts the
    // filters aside.
    EXPECT_EQ(1u, m_adhoc->GetFilter()->GetFilterCount());
    EXPECT_EQ(1u, m_adhoc->GetFilter()->GetExceptionCount());
}

INSTANTIATE_TEST_SUITE_P(AdHoc, AdHocHonorFilters, ::testing::ValuesIn(kHonor),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdHocContentTest, FinalizedContentSetHoldsTheStrippedContent)
{
    Task(Directive("directive", "/x/one\n"));
    ASSERT_FALSE(m_adhoc->Process().IsError());
    ASSERT_FALSE(m_adhoc->FinalizeADHocConfiguration().IsError());
    EXPECT_EQ((Strings{"/sc/data", "/sc/more"}), AsVector(m_adhoc->GetSubclientContentList()));
    // "/sc/more" was stripped from the scan content but still covers what lies below it, while
    // "/sc/other" was never configured.
    EXPECT_TRUE(m_adhoc->GetSubclientContentFilter()->IsIn("/sc/more/f", false));
    EXPECT_FALSE(m_adhoc->GetSubclientContentFilter()->IsIn("/sc/other", false));
    EXPECT_TRUE(m_adhoc->GetFilter()->IsIn("/sc/data/a.tmp", false));
    // Both names match "*.tmp"; the filter exception for keep.tmp takes precedence.
    EXPECT_FALSE(m_adhoc->GetFilter()->IsIn("/sc/data/keep.tmp", false));
}

// Criteria road: the index query of the task (the task option wins over the option document)
// runs, its items file becomes the directive path, and the lines are counted as they are taken.
TEST_F(AdHocContentTest, IndexQueryGivesTheCriteriaFile)
{
    const std::string xml = "<TMMsg_JobOption><CommonOptions><MatchCriteria SolrQuery='from-document'/>"
                            "</CommonOptions></TMMsg_JobOption>";
    Task("", xml, ",\"698216185\":\"from-task\"");
    // Only "from-task" has an answer here, so items in the result show that the task option was
    // chosen over the document's query.
    Server("adhocqueries.json", "{\"queries\":[{\"query\":\"from-task\",\"items\":[{\"path\":\"/q/a,b\",\"type\":\"1\","
                                "\"sizeKB\":\"3\"},{\"path\":\"/q/dir\",\"type\":\"4\"}]}]}");
    CZuError error = m_adhoc->Process();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_TRUE(Criteria());
    EXPECT_EQ(m_results + "/SolrAdhocItems.qdf", m_adhoc->GetDirectivePath());
    // The path with a comma is quoted so that it splits back into three fields, and the folder,
    // which came without a size, gets 0.
    EXPECT_EQ("\"/q/a,b\",1,3\n/q/dir,4,0\n", CTempAgentHome::ReadFile(m_adhoc->GetDirectivePath()));
    EXPECT_TRUE(m_adhoc->GetConfiguration()->ScanContent.empty());
    // A criteria job keeps the subclient filters in its scan unless told otherwise.
    EXPECT_EQ(1u, m_adhoc->GetConfiguration()->Filters.size());

    // Lines of each kind: a file (no collect here, so it fails), a folder, bad lines.
    for (const char* line : {"/q/f,1,10", "/q/d,4,0", "/q/x,2", "/q/y, 1,3", "/q/z,7,0", "\"/q/c,d\",4,0"})
        EXPECT_FALSE(m_adhoc->ParseCriteriaContent(line).IsError()) << line;
    // Processed are "/q/d" and "/q/c,d". "/q/f" counts as failed. Skipped are "/q/x,2" with two
    // fields, "/q/y, 1,3" whose type is " 1" with a blank, and "/q/z,7,0" with type 7. No line
    // makes the call itself fail, so the counters are the only trace.
    EXPECT_EQ(2u, m_adhoc->GetProcessedCount());
    EXPECT_EQ(1u, m_adhoc->GetFailedCount());
    EXPECT_EQ(3u, m_adhoc->GetSkippedCount());
    EXPECT_EQ((Strings{"/q/d", "/q/c,d"}), AsVector(m_adhoc->GetConfiguration()->ScanContent));
}

TEST_F(AdHocContentTest, IndexQueryWithoutItemsOrFailing)
{
    Task("", "<TMMsg_JobOption/>", ",\"698216185\":\"nothing\"");
    CZuError error = m_adhoc->Process();
    // A query that finds nothing is still a successful criteria job, unlike a job with neither
    // paths nor a query, which ends with the "empty" error.
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_TRUE(Criteria());

    CSubclientContentAdHoc failing("2:17", kJob, m_options, m_results);
    // The number given as "fail" comes back as the Win32 error of Process, and the job raises an
    // event of its own for it.
    Server("adhocqueries.json", "{\"queries\":[{\"query\":\"nothing\",\"fail\":\"1460\"}]}");
    error = failing.Process();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, 1460)) << error.AsString();
    EXPECT_EQ("SetPendingCauseAndEvent 0x1100008F 6 0", m_sink->Calls().back());
}

// The override file in the shared temporary folder acts only when the agent setting allows it,
// and even then only as a safe directive file (never through a link).
TEST_F(AdHocContentTest, SharedOverrideDirectiveNeedsTheSettingAndASafeFile)
{
    const std::string hook = CSubclientContentAdHoc::kOverrideDirectiveFile;
    struct stat st;
    // lstat also notices a link whose target is missing. The skip returns before the remover below
    // exists, so a file that was already there is not deleted.
    if (lstat(hook.c_str(), &st) == 0)
        GTEST_SKIP() << hook << " exists already; it is not this test's to replace";
    struct Remover
    {
        std::string path;
        // Runs on each way out of the test, including an ASSERT that returns early, so the file
        // does not stay behind in the shared folder.
        ~Remover() { unlink(path.c_str()); }
    } remover{hook};
    Task(Directive("directive", "/x/sched\n"));

    struct Row
    {
        bool allowed;
        bool link;
        const char* content;
    };
    // Without the setting the scheduler's directive is used although the override exists. With it
    // the override wins, and as a link it is refused.
    const Row rows[] = {{false, false, "/x/sched"}, {true, false, "/x/planted"}, {true, true, "/x/sched"}};
    for (const Row& row : rows)
    {
        // Clears the previous row's file, because symlink fails when the name is already taken.
        unlink(hook.c_str());
        if (row.link)
            ASSERT_EQ(0, symlink(Directive("target", "/x/planted\n").c_str(), hook.c_str()));
        else
        {
            CTempAgentHome::WriteFile(hook, "/x/planted\n");
            chmod(hook.c_str(), 0640);
        }
        id::idAllowSharedTempAdHocHooks.Write(*Bag(), row.allowed);
        CSubclientContentAdHoc adhoc("2:17", kJob, m_options, m_results);
        CZuError error = adhoc.Process();
        if (row.link)
        {
            // Refused: the job falls back to its task options, of which it has none.
            EXPECT_TRUE(error.IsError());
            // The scheduler's directive is not tried in place of a refused override, so "/x/sched"
            // must not appear either.
            EXPECT_TRUE(adhoc.GetConfiguration()->ScanContent.empty());
            continue;
        }
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ((Strings{row.content}), AsVector(adhoc.GetConfiguration()->ScanContent)) << row.allowed;
    }
}
