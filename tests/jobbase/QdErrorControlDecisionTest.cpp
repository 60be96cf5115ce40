#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Scan/QdErrorControl.h"
#include "tests/jobbase/JobbaseFixtures.h"
#include "support/TestNames.h"

using namespace jobbase;

namespace
{
// Rules shared by the list evaluations: the directory name gives the decision.
const std::string kDecisionRules =
    RuleList({Rule("/d0/*", 0, kAll), Rule("/d1/*", 1, kAll), Rule("/d2/*", 2, kAll), Rule("/d5/*", 5, kAll),
              Rule("/d10/*", 10, kAll), Rule("/codes/*", 1, "allErrorCodes=\"0\" fromValue=\"5\" toValue=\"5\"")});

std::string SystemText(int number)
{
    char buffer[256];
    return strerror_r(number, buffer, sizeof(buffer));
}

struct ListCase
{
    std::vector<std::string> lines;
    int decision;
    const char* pattern;
    const char* failedFile;  // path of the deciding line, or "untouched"
};

class ErrorDecisionTest : public ::testing::Test
{
protected:
    TempHome home;
};
}  // namespace

TEST_F(ErrorDecisionTest, FailureListFileGivesOneDecisionOverItsLines)
{
    QdErrorControl control(kDecisionRules, nullptr, QdErrorControl::PATH_UNIX);
    ASSERT_TRUE(control.AreRulesLoaded());

    const ListCase cases[] = {
        {{"/d0/a|1", "/d1/b|1", "/d0/c|1"}, 1, "/d1/*", "/d1/b"},
        {{"/d1/a|1", "/d2/b|1", "/d1/c|1"}, 2, "/d2/*", "/d2/b"},
        {{"/x/a|1", "/y/b|2"}, 0, "", "untouched"},
        {{"/d0/a|1", "/d0/b|1"}, 0, "/d0/*", "/d0/b"},        // the last line of a decision sets the outputs
        {{"/d1/a|1", "/d1/b|1", "/d0/c|1"}, 1, "/d1/*", "/d1/b"},
        {{"/d5/a|1"}, 0, "", "untouched"},                   // other decisions change nothing
        {{"/d1/a|b|7"}, 1, "/d1/*", "/d1/a|b"},              // split at the last delimiter
        {{"nodelim", "/d1/a|1"}, 1, "/d1/*", "/d1/a"},
        {{"/codes/a|5\r"}, 1, "/codes/*", "/codes/a"},       // trailing CR is trimmed
        {{"/codes/b|5\t\t"}, 1, "/codes/*", "/codes/b"},
        {{"/codes/c|"}, 0, "", "untouched"},                 // empty code reads as 0
        {{"", "", "/d1/a|1", ""}, 1, "/d1/*", "/d1/a"},
        {{}, 0, "", "untouched"},
    };
    int index = 0;
    for (const ListCase& c : cases)
    {
        SCOPED_TRACE("case " + std::to_string(index));
        std::string text;
        for (const std::string& line : c.lines)
            text += line + "\n";
        const std::string file = home.Path() + "/failures" + std::to_string(index++) + ".txt";
        WriteFile(file, text);

        LogCapture log;
        std::string matched = "untouched", failed = "untouched";
        EXPECT_EQ(c.decision, control.GetJobDecisionFor(file, matched, failed, '|')) << file;
        EXPECT_EQ(c.pattern, matched) << file;
        EXPECT_EQ(c.failedFile, failed) << file;
        EXPECT_TRUE(log.Has(2, "Going to process error file " + file + "; Using delim [|]"));
        if (c.decision == 0 && std::string(c.pattern).empty())
        {
            EXPECT_TRUE(log.Has(1, "No error decision found for files present in " + file + "; Default is to skip"));
        }
        if (c.decision == 2)
        {
            EXPECT_FALSE(log.HasPart(2, "Going to check file /d1/c")) << "the evaluation stops at decision 2";
        }
        if (c.lines.size() == 2 && c.lines[0] == "nodelim")
        {
            EXPECT_TRUE(log.Has(-1, "Line nodelim read from input file " + file +
                                        " does not have error code; Skipping"));
        }
        if (c.lines.size() == 1 && c.lines[0] == "/codes/c|")
        {
            EXPECT_TRUE(log.Has(2, "Going to check file /codes/c and error code 0"));
        }
    }

    LogCapture log;
    std::string matched = "untouched", failed = "untouched";
    const std::string missing = home.Path() + "/missing.txt";
    EXPECT_EQ(-1, control.GetJobDecisionFor(missing, matched, failed, '|'));
    EXPECT_TRUE(log.Has(-1, "Input file " + missing + " not found; Error decision left to caller"));
    EXPECT_EQ(-1, control.GetJobDecisionFor(home.Path(), matched, failed, '|'));  // a folder is no list
    EXPECT_EQ("untouched", matched);
    EXPECT_EQ("untouched", failed);
}

TEST_F(ErrorDecisionTest, FailureEntriesGiveOneDecisionWithTheSystemErrorText)
{
    QdErrorControl control(kDecisionRules, nullptr, QdErrorControl::PATH_UNIX);
    struct Case
    {
        std::vector<std::string> entries;
        int decision;
        const char* pattern;
        const char* failedPath;  // null: the output stays untouched
        int failedCode;
    };
    const Case cases[] = {
        {{"/d0/a|2", "/d1/b|13", "/d0/c|2"}, 1, "/d1/*", "/d1/b", 13},
        {{"/d1/a|2", "/d2/b|2", "/d1/c|2"}, 2, "/d2/*", "/d2/b", 2},
        {{"/x/a|2"}, 0, "", nullptr, 0},
        {{"", "nodelim", "/d0/a,b|2"}, 0, "/d0/*", "/d0/a,b", 2},
        {{"/d1/a|b|13"}, 1, "/d1/*", "/d1/a|b", 13},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entries[0]);
        LogCapture log;
        std::list<std::string> entries(c.entries.begin(), c.entries.end());
        std::string matched = "untouched", failed = "untouched";
        EXPECT_EQ(c.decision, control.GetJobDecisionFor(entries, matched, failed, '|')) << c.entries[0];
        EXPECT_EQ(c.pattern, matched) << c.entries[0];
        EXPECT_EQ(c.failedPath ? std::string(c.failedPath) + ":" + SystemText(c.failedCode) : "untouched", failed)
            << c.entries[0];
        EXPECT_TRUE(log.Has(2, "Using delim [|]"));
        if (c.entries.size() > 1 && c.entries[1] == "nodelim")
        {
            EXPECT_TRUE(log.Has(-1, "Failed file nodelim does not have error code; Skipping"));
        }
        if (std::string(c.pattern).empty())
        {
            EXPECT_TRUE(log.Has(1, "No error decision found for failed files; Default is to skip"));
        }
    }

    LogCapture log;
    std::string matched = "untouched", failed = "untouched";
    EXPECT_EQ(-1, control.GetJobDecisionFor(std::list<std::string>(), matched, failed, '|'));
    EXPECT_TRUE(log.Has(-1, "There are no failed files; Error decision left to caller"));
}

TEST_F(ErrorDecisionTest, ACallbackParsesTheLinesOfAFailureListFile)
{
    // "code;path" lines, the reverse of the default form; "bad" lines cannot be parsed.
    class ReversedEntries : public QdErrorControlCallback
    {
    public:
        CZuError ParseFailedFileEntry(const std::string& line, char delimiter, std::string& path,
                                      int64_t& errorCode) override
        {
            const size_t at = line.find(delimiter);
            if (at == std::string::npos)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "unreadable entry");
            errorCode = std::atoll(line.substr(0, at).c_str());
            path = line.substr(at + 1);
            return CZuError::Success();
        }
    };

    QdErrorControl control(kDecisionRules, nullptr, QdErrorControl::PATH_UNIX);
    control.SetCallback(std::make_shared<ReversedEntries>());
    const std::string file = home.Path() + "/reversed.txt";
    WriteFile(file, "bad\n5;/codes/a\n");

    LogCapture log;
    std::string matched, failed;
    EXPECT_EQ(1, control.GetJobDecisionFor(file, matched, failed, ';'));
    EXPECT_EQ("/codes/a", failed);
    EXPECT_TRUE(log.Has(-1, "ParseFailedFileEntry failed for Line [bad] with error [unreadable entry], Skipping"));

    // The base callback takes the whole line as the path and 0 as the error code.
    QdErrorControlCallback base;
    std::string path;
    int64_t code = 9;
    EXPECT_FALSE(base.ParseFailedFileEntry("/a|5", '|', path, code).IsError());
    EXPECT_EQ("/a|5", path);
    EXPECT_EQ(0, code);
}

TEST_F(ErrorDecisionTest, QuitFlagEndsListEvaluationsAtOnce)
{
    QDJobCtrlClient client;
    ASSERT_TRUE(client.Init2(77, "keyhub", 1, 4, "tok"));
    QdErrorControl control(kDecisionRules, &client, QdErrorControl::PATH_UNIX);
    const std::string file = home.Path() + "/failures.txt";
    WriteFile(file, "/d1/a|1\n/d2/b|1\n");

    std::string matched = "untouched", failed = "untouched";
    EXPECT_EQ(2, control.GetJobDecisionFor(file, matched, failed, '|'));

    ASSERT_FALSE(CJobScript::RaiseQuit(77).IsError());
    LogCapture log;
    matched = failed = "untouched";
    EXPECT_EQ(10, control.GetJobDecisionFor(file, matched, failed, '|'));
    EXPECT_EQ("untouched", failed);
    EXPECT_TRUE(log.Has(2, "Quit flag set"));
    EXPECT_EQ(10, control.GetJobDecisionFor(std::list<std::string>{"/d1/a|1"}, matched, failed, '|'));
    EXPECT_EQ("untouched", matched);

    // An object built from a rules file holds no job-control client: it never sees the flag.
    const std::string rules = home.Path() + "/rules.xml";
    WriteFile(rules, kDecisionRules);
    QdErrorControl fromFile(rules, QdErrorControl::PATH_UNIX);
    EXPECT_EQ(2, fromFile.GetJobDecisionFor(file, matched, failed, '|'));
}

namespace
{
struct StoredCase
{
    std::vector<int> decisions;
    int stored;
    size_t storedIndex;  // which of the sequence is stored
};

std::ostream& operator<<(std::ostream& out, const StoredCase& c)
{
    out << "decisions";
    for (int decision : c.decisions)
        out << ' ' << decision;
    return out;
}

const StoredCase kStoredCases[] = {
    {{0, 1, 0, 1, 2, 1}, 2, 4}, {{1, 0}, 1, 0}, {{0, 0}, 0, 1}, {{10, 2}, 10, 0},
    {{2, 10}, 2, 0},            {{5, 0}, 0, 1}, {{1, 5}, 5, 1}, {{1, 1}, 1, 1},
};

class StoredDecision : public ErrorDecisionTest, public ::testing::WithParamInterface<StoredCase>
{
};
}  // namespace

TEST_P(StoredDecision, KeepsTheStrongestFailure)
{
    const StoredCase& c = GetParam();
    QdErrorControl control(kDecisionRules, nullptr, QdErrorControl::PATH_UNIX);
    QdErrorControl::DecisionType decision;
    std::string pattern = "x", path = "x";
    int64_t code = 5;
    bool report = false;
    EXPECT_FALSE(control.GetStoredJobDecision(decision, pattern, path, code, report));
    EXPECT_EQ(-1, decision);
    EXPECT_EQ("", pattern);
    EXPECT_EQ("", path);
    EXPECT_EQ(0, code);
    EXPECT_TRUE(report);

    for (size_t i = 0; i < c.decisions.size(); ++i)
    {
        const std::string failedPath = "/d" + std::to_string(c.decisions[i]) + "/" + std::to_string(i);
        std::string matched;
        bool itemReport = false;
        EXPECT_EQ(c.decisions[i], control.GetJobDecisionFor(failedPath, 100 + int64_t(i), matched, itemReport));
        EXPECT_TRUE(itemReport);
    }
    std::string noMatch;
    bool noMatchReport = false;
    EXPECT_EQ(-1, control.GetJobDecisionFor("/none/x", 1, noMatch, noMatchReport));  // leaves the store alone
    EXPECT_TRUE(noMatchReport);

    ASSERT_TRUE(control.GetStoredJobDecision(decision, pattern, path, code, report));
    EXPECT_EQ(c.stored, decision);
    EXPECT_EQ("/d" + std::to_string(c.stored) + "/" + std::to_string(c.storedIndex), path);
    EXPECT_EQ("/d" + std::to_string(c.stored) + "/*", pattern);
    EXPECT_EQ(100 + int64_t(c.storedIndex), code);
    EXPECT_TRUE(report);
}

INSTANTIATE_TEST_SUITE_P(ErrorDecision, StoredDecision, ::testing::ValuesIn(kStoredCases),
                         [](const ::testing::TestParamInfo<StoredCase>& info) {
                             return TestNames::FromText(::testing::PrintToString(info.param));
                         });

TEST_F(ErrorDecisionTest, SkipFromReportingLooksOnlyAtFlaggedRules)
{
    const std::string text = RuleList({Rule("/s/*", 1, kAll), Rule("/s/*", 0, kAll, true),
                                       Rule("*.log", 2, "allErrorCodes=\"0\" fromValue=\"5\" toValue=\"5\"", true),
                                       Rule("/off/*", 2, kAll, true, "0")});
    QdErrorControl control(text, nullptr, QdErrorControl::PATH_UNIX);
    ASSERT_EQ(3u, control.GetRuleCount());

    struct Case
    {
        const char* path;
        int64_t code;
        bool skip;
        const char* pattern;
    };
    const Case cases[] = {
        {"/s/a", 1, true, "/s/*"},       // the later, flagged rule hides it
        {"/t/a.log", 5, true, "*.log"},
        {"/t/a.log", 6, false, ""},
        {"/off/a", 1, false, ""},         // disabled rules are not loaded
    };
    for (const Case& c : cases)
    {
        std::string matched = "untouched";
        EXPECT_EQ(c.skip, control.IsSkipFromReporting(c.path, c.code, matched)) << c.path;
        EXPECT_EQ(c.pattern, matched) << c.path;
    }

    // Decisions use the first rule; the report flag follows that rule's flag.
    std::string matched;
    bool report = false;
    EXPECT_EQ(1, control.GetJobDecisionFor("/s/a", 1, matched, report));
    EXPECT_TRUE(report);
    EXPECT_EQ(2, control.GetJobDecisionFor("/t/a.log", 5, matched, report));
    EXPECT_FALSE(report);
    QdErrorControl::DecisionType decision;
    std::string pattern, path;
    int64_t code = 0;
    ASSERT_TRUE(control.GetStoredJobDecision(decision, pattern, path, code, report));
    EXPECT_EQ(2, decision);
    EXPECT_FALSE(report);

    // Without flagged rules the pattern is left as it was.
    QdErrorControl plain(RuleList({Rule("/s/*", 1, kAll)}), nullptr, QdErrorControl::PATH_UNIX);
    matched = "untouched";
    EXPECT_FALSE(plain.IsSkipFromReporting("/s/a", 1, matched));
    EXPECT_EQ("untouched", matched);
}

TEST_F(ErrorDecisionTest, RulesTextIsReadAsTheServerMessage)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool loaded;
        int level;
        std::string message;
    };
    const std::string malformed = "<App_JobErrorDecisionRuleList><ruleList";
    const Case cases[] = {
        {"malformed", malformed, false, -1, "Failed to parse XML input string \"" + malformed + "\", error="},
        {"wrong root", "<Other/>", false, -1, "Failed to parse XML input string \"<Other/>\", error="},
        {"empty", "", false, -1, "Failed to parse XML input string \"\", error="},
        {"no rules", RuleList({}), false, 1, "No error rules were parsed"},
        {"invalid pattern", RuleList({Rule("/bad[", 1, kAll)}), false, -1, "Invalid rules for pattern=/bad["},
        {"incomplete", RuleList({"<ruleList pattern=\"/a\" jobDecision=\"1\"/>", "<ruleList jobDecision=\"1\">"
                                 "<errorCode " + kAll + "/></ruleList>"}),
         false, 1, "No error rules were parsed"},
        {"absent isEnabled", RuleList({"<ruleList pattern=\"/a/*\" jobDecision=\"1\"><errorCode " + kAll +
                                       "/></ruleList>"}),
         true, 1, "parsed and error decisions populated"},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        std::unique_ptr<QdErrorControl> control;
        ASSERT_NO_THROW(control.reset(new QdErrorControl(c.text, nullptr, QdErrorControl::PATH_UNIX))) << c.name;
        EXPECT_EQ(c.loaded, control->AreRulesLoaded()) << c.name;
        EXPECT_TRUE(log.HasPart(c.level, c.message)) << c.name;
    }
}

TEST_F(ErrorDecisionTest, RulesFromTheServerAreSavedAndReadBack)
{
    const std::string rules = RuleList({Rule("*.tmp", 0, kAll, true), Rule("/data/**", 1,
                                        "allErrorCodes=\"0\" fromValue=\"5\" toValue=\"13\"")});
    WriteFile(CServerFixtures::ErrorRulesFolder() + "/7_33.xml", rules);
    const std::string folder = home.Folder("results");
    const std::string saved = folder + "/ErrorControlRules.xml";
    WriteFile(saved, std::string(4096, 'x'));  // an older, longer file is replaced

    LogCapture log;
    QdErrorControl control(nullptr, QdEntities::ENTITY_CLIENT, 7, 33, folder, QdErrorControl::PATH_UNIX);
    ASSERT_TRUE(control.AreRulesLoaded());
    EXPECT_EQ(rules + "\n", ReadFile(saved));
    EXPECT_TRUE(log.HasPart(1, "Going to fetch rules, ClientId=7, AppType=33, EntityString="));
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ("ErrorControlRules.xml", entry.path().filename().string());  // no temporary file left

    std::string matched;
    EXPECT_EQ(0, control.GetJobDecisionFor("/a/b.tmp", 3, matched));
    EXPECT_EQ(1, control.GetJobDecisionFor("/data/x", 13, matched));
    EXPECT_TRUE(control.IsSkipFromReporting("/a/b.tmp", 3, matched));

    // The saved file reads back with the same decisions; the file form keeps no skip flag.
    QdErrorControl fromFile(saved, QdErrorControl::PATH_UNIX);
    ASSERT_TRUE(fromFile.AreRulesLoaded());
    EXPECT_EQ(0, fromFile.GetJobDecisionFor("/a/b.tmp", 3, matched));
    EXPECT_EQ(1, fromFile.GetJobDecisionFor("/data/x", 13, matched));
    EXPECT_EQ(-1, fromFile.GetJobDecisionFor("/data/x", 14, matched));
    EXPECT_FALSE(fromFile.IsSkipFromReporting("/a/b.tmp", 3, matched));
}

TEST_F(ErrorDecisionTest, ServerWithoutRulesOrUnwritableFolderLeavesNoRules)
{
    const std::string folder = home.Folder("results");
    {
        // No rules defined for the client: the common case, no error.
        LogCapture log;
        QdErrorControl control(nullptr, QdEntities::ENTITY_CLIENT, 8, 33, folder, QdErrorControl::PATH_UNIX);
        EXPECT_FALSE(control.AreRulesLoaded());
        EXPECT_TRUE(log.Has(0, "No rules defined for client id 8 app type 33"));
        EXPECT_FALSE(log.Has(-1, "No rules defined for client id 8 app type 33"));
        EXPECT_FALSE(Exists(folder + "/ErrorControlRules.xml"));
    }
    {
        // The service fails.
        WriteFile(CServerFixtures::ErrorRulesFolder() + "/default.xml", RuleList({Rule("*", 1, kAll)}));
        WriteFile(CServerFixtures::ServerFile(), "{\"fail\": {\"getJobErrorRules\": \"5\"}}");
        LogCapture log;
        QdErrorControl control(nullptr, QdEntities::ENTITY_CLIENT, 8, 33, folder, QdErrorControl::PATH_UNIX);
        EXPECT_FALSE(control.AreRulesLoaded());
        EXPECT_TRUE(log.Has(-1, "No rules defined for client id 8 app type 33"));
        EXPECT_FALSE(Exists(folder + "/ErrorControlRules.xml"));
        std::remove(CServerFixtures::ServerFile().c_str());
    }
    {
        // Valid rules, but the folder does not exist.
        const std::string missing = home.Path() + "/no/such/folder";
        LogCapture log;
        QdErrorControl control(nullptr, QdEntities::ENTITY_CLIENT, 8, 33, missing, QdErrorControl::PATH_UNIX);
        EXPECT_FALSE(control.AreRulesLoaded());
        // The line names the file and the system's answer.
        EXPECT_TRUE(log.HasPart(-1, "Failed to create file " + missing + "/ErrorControlRules.xml to process XML data: "));
        EXPECT_TRUE(log.HasPart(-1, "No such file or directory"));
        std::string matched;
        EXPECT_EQ(-1, control.GetJobDecisionFor("/a", 1, matched));
    }
}

TEST_F(ErrorDecisionTest, DumpSettingWritesTheRulesIntoTheLog)
{
    const std::string rules = home.Path() + "/rules.xml";
    WriteFile(rules, RuleList({Rule("*.tmp", 0, kAll), Rule("/data/**", 1,
                               "allErrorCodes=\"0\" fromValue=\"5\" toValue=\"13\"")}));
    for (int setting : {0, 1, 2})
    {
        if (setting)
        {
            ASSERT_EQ(0, QDPlatformInfo().setNumber("FileSystemAgent", "nDumpErrorControl", uint64_t(setting)));
        }
        for (bool fromFile : {true, false})
        {
            LogCapture log;
            std::unique_ptr<QdErrorControl> control(
                fromFile ? new QdErrorControl(rules, QdErrorControl::PATH_UNIX)
                         : new QdErrorControl(ReadFile(rules), nullptr, QdErrorControl::PATH_UNIX));
            ASSERT_TRUE(control->AreRulesLoaded());
            const bool dumped = setting == 1;
            EXPECT_EQ(dumped, log.Has(1, "pattern=*.tmp, jobDecision=0")) << setting;
            EXPECT_EQ(dumped, log.Has(1, "\t\tallError=1, fromError=0, toError=0")) << setting;
            EXPECT_EQ(dumped, log.Has(1, "pattern=/data/**, jobDecision=1")) << setting;
            EXPECT_EQ(dumped, log.Has(1, "\t\tallError=0, fromError=5, toError=13")) << setting;
            EXPECT_EQ(dumped, log.IndexOf("pattern=*.tmp") < log.IndexOf("pattern=/data/**")) << setting;
        }
    }
}

TEST_F(ErrorDecisionTest, ConcurrentQueriesAndLoadsAgreeOnTheStoredDecision)
{
    const std::string rules = home.Path() + "/rules.xml";
    WriteFile(rules, kDecisionRules);
    QdErrorControl control(kDecisionRules, nullptr, QdErrorControl::PATH_UNIX);

    std::vector<std::thread> threads;
    std::atomic<int> loadedFromFile(0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread also parses the rules file: the XML library is shared by all parsers.
            QdErrorControl own(rules, QdErrorControl::PATH_UNIX);
            if (own.AreRulesLoaded())
                ++loadedFromFile;
            for (int i = 0; i < 200; ++i)
            {
                const int decision = (t == 3 && i == 100) ? 2 : (i % 2);
                std::string matched;
                bool report = false;
                control.GetJobDecisionFor("/d" + std::to_string(decision) + "/" + std::to_string(t), i, matched,
                                          report);
                control.IsSkipFromReporting("/d1/x", i, matched);
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(8, loadedFromFile.load());
    QdErrorControl::DecisionType decision;
    std::string pattern, path;
    int64_t code = 0;
    bool report = false;
    ASSERT_TRUE(control.GetStoredJobDecision(decision, pattern, path, code, report));
    EXPECT_EQ(2, decision);
    EXPECT_EQ("/d2/3", path);
    EXPECT_EQ(100, code);
}
