// Ad-hoc runs through skerro: each road to the ad-hoc content, the ad-hoc marks in the collect
// lines and ancestors, and the regular job's work files left as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
// Runs the scan for ad-hoc jobs and checks its exit code, its output, its journal and the collect
// lines it leaves in the results folder. The fixture builds a small tree and defines a client; a
// test then defines the subclient, puts the job's task options in place and scans. The ad-hoc
// content comes from a directive file, from paths in the task options, from an index query or from
// a DR list. That order matters, since the scan reads what was written before it. Tests that say
// something must stay unchanged or be left out first make sure there was something to compare.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The subclient protects "<tree>/sc/data" without "*.tmp" files; "<tree>/other" lies outside it.
class AdHocAcceptance : public ::testing::Test
{
protected:
    // Leaves the subclient undefined, so that a test can still change the settings or pass more
    // arguments before it calls Define.
    void SetUp() override
    {
        data = home.Tree() + "/sc/data";
        other = home.Tree() + "/other/deep";
        // mkdir makes one level at a time, so each parent stands before its child in this list.
        for (const std::string& folder : {home.Tree() + "/sc", data, home.Tree() + "/other", other})
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << folder;
        CTempAgentHome::WriteFile(data + "/a.txt", "a");
        CTempAgentHome::WriteFile(data + "/x.tmp", "x");
        CTempAgentHome::WriteFile(other + "/b.txt", "b");
        // A second name for the same inode. With HLINK=yes below, the directive test expects a
        // collect line for both names.
        ASSERT_EQ(0, ::link((data + "/a.txt").c_str(), (data + "/a-link.txt").c_str()));
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nHLINK=yes\n");
        ASSERT_TRUE(home.DefineClient()) << home.Err();
    }
    // The extra arguments go behind the fixed ones, as in "--app-type 1000" for the DR list road.
    // Content is the data folder alone, so a path below "other" is ad-hoc content only.
    void Define(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", data,
                                         "--filter", "*.tmp"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(0, home.Admin(args)) << home.Err();
    }
    void ServerFile(const std::string& relative, const std::string& text)
    {
        // Only the last folder of the path is made here: "tasks/7003.json" makes Server/tasks, and
        // Server itself must be there already. The result of mkdir is not looked at, because the
        // folder may exist from an earlier call.
        const std::string path = home.Home() + "/Server/" + relative;
        ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0750);
        CTempAgentHome::WriteFile(path, text);
    }
    std::string Directive(const std::string& text)
    {
        // One fixed name, so a test has one directive at a time. The text holds one path on each
        // line.
        const std::string path = home.Base() + "/directive";
        CTempAgentHome::WriteFile(path, text);
        ::chmod(path.c_str(), 0640);
        return path;
    }
    // The regular job's files: everything of the results folder but the ad-hoc run's own and the
    // two files every scan writes anew under one name ("MountConfig.xml", "scan_Failures.qdf").
    std::map<std::string, std::string> RegularFiles()
    {
        // The keys are paths below the results folder and begin with a slash, which is why the
        // names compared below do too.
        std::map<std::string, std::string> files = CTempAgentHome::SnapshotTree(home.Results());
        // The loop header does not advance: erase returns the next entry, and std::next steps over
        // one that is kept. "OD" is looked for anywhere in the path, so "/CollectOD1.qdf" and
        // "/DCODTmp.qdf" both drop out, and a new regular file must not carry these letters if it
        // is to be compared.
        for (auto it = files.begin(); it != files.end();)
            it = (Contains(it->first, "OD") || it->first == "/SolrAdhocItems.qdf" || it->first == "/MountConfig.xml" ||
                  it->first == "/scan_Failures.qdf")
                     ? files.erase(it)
                     : std::next(it);
        return files;
    }
    // The lines of the ad-hoc collect files.
    std::vector<std::string> AdHocLines()
    {
        std::vector<std::string> lines;
        // Reads CollectOD1.qdf to CollectOD9.qdf in this order. Lines that begin with the nine
        // characters "%SCFILES%" are not items and are left out.
        for (int n = 1; n < 10; ++n)
            for (const std::string& line : CTempAgentHome::ReadLines(home.Results() + "/CollectOD" + std::to_string(n) + ".qdf"))
                if (line.compare(0, 9, "%SCFILES%") != 0)
                    lines.push_back(line);
        return lines;
    }
    bool JournalHas(long long job, const std::string& text) { return AcceptanceHome::AnyLineHas(home.Journal(job), text); }

    // gtest builds a new fixture object for each test, so tests can use the same job numbers
    // without sharing this member.
    AcceptanceHome home;
    std::string data;
    std::string other;
};

// Two regular jobs come first, so that the results folder holds files an ad-hoc run could disturb.
// The second is scanned but its backup phase is not finished, and the ad-hoc job 7003 then runs on
// top of that state.
TEST_F(AdHocAcceptance, DirectiveRoadMarksAdHocItemsAndLeavesTheRegularJobsFiles)
{
    Define();
    ASSERT_EQ(0, home.Scan(7001, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(7001, 1)) << home.Err();
    AcceptanceHome::LetTheSecondPass();
    CTempAgentHome::WriteFile(data + "/new.txt", "new");
    ASSERT_EQ(0, home.Scan(7002, 2)) << home.Err();
    const std::map<std::string, std::string> before = RegularFiles();
    // Without this check the comparison after the ad-hoc run would also pass if the regular jobs
    // had left nothing behind.
    ASSERT_TRUE(before.count("/split_config") && before.count("/CollectInc1.qdf") && before.count("/DCTot.qdf"))
        << testing::PrintToString(before);

    // Directive runs while this text is put together, so the file exists before the scan reads its
    // path from option "0". It names one folder outside the content and the content folder itself.
    ServerFile("tasks/7003.json", "{\"options\":{\"0\":\"" + Directive(other + "\n" + data + "\n") + "\"}}");
    ASSERT_EQ(0, home.Scan(7003, 1, {"-adhoc"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    // Compares the whole maps: a file that is gone, added or different fails the test.
    EXPECT_EQ(before, RegularFiles());

    const std::vector<std::string> lines = AdHocLines();
    // A set, because neither the order of the lines nor a repeated line matters to the checks
    // below.
    const std::set<std::string> got(lines.begin(), lines.end());
    const std::string tree = home.Tree();
    // Outside the content or filtered: marked; inside: plain; ancestors of the content: plain.
    for (const std::string& line : {"*?O" + other, "*?O" + other + "/b.txt", "*??" + data, "*??" + data + "/a.txt",
                                    "*??" + data + "/a-link.txt", "*?O" + data + "/x.tmp", "??OD" + tree + "/other",
                                    "?f?" + tree + "/sc", "?f?" + tree})
        EXPECT_TRUE(got.count(line)) << line << "\n" << testing::PrintToString(lines);
    EXPECT_FALSE(got.count("?f?" + tree + "/other")) << testing::PrintToString(lines);
    EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/DCODTmp.qdf"));
    EXPECT_TRUE(JournalHas(7003, " -adhoc "));
    AcceptanceHome::Outcome("ad-hoc run from the scheduler's directive: " + std::to_string(lines.size()) +
                            " lines in CollectOD, the regular job's " + std::to_string(before.size()) + " files unchanged");
}

// Under the SQLite change store an ad-hoc run writes its own files and leaves every database of
// the subclient as it was.
TEST_F(AdHocAcceptance, SQLiteChangeStoreDatabasesStayUntouched)
{
    // Has to come before the first scan, so that job 7601 already works with the SQLite store and
    // leaves databases to compare.
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
    Define();
    ASSERT_EQ(0, home.Scan(7601, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(7601, 1)) << home.Err();
    // ".db" may stand anywhere in the path, so files SQLite keeps beside a database, such as
    // "x.db-wal", are compared as well.
    std::map<std::string, std::string> databases;
    for (const auto& entry : CTempAgentHome::SnapshotTree(home.Results()))
        if (Contains(entry.first, ".db"))
            databases.insert(entry);
    ASSERT_FALSE(databases.empty()) << testing::PrintToString(CTempAgentHome::SnapshotTree(home.Results()));

    ServerFile("tasks/7602.json", "{\"options\":{\"0\":\"" + Directive(other + "\n") + "\"}}");
    ASSERT_EQ(0, home.Scan(7602, 2, {"-adhoc"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    // Collected anew by the same rule, so a database the ad-hoc run added would fail the
    // comparison just as a changed one would.
    std::map<std::string, std::string> after;
    for (const auto& entry : CTempAgentHome::SnapshotTree(home.Results()))
        if (Contains(entry.first, ".db"))
            after.insert(entry);
    EXPECT_EQ(databases, after);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(AdHocLines(), "*?O" + other + "/b.txt")) << testing::PrintToString(AdHocLines());
}

// A criteria job's files meet the subclient filters only when "HonorSCFiltersForAdHoc" says so: by
// default its criteria collect excludes nothing.
TEST_F(AdHocAcceptance, CriteriaFilesMeetTheSubclientFiltersOnlyWhenHonoured)
{
    Define();
    // Both files lie inside the content, and only x.tmp matches the "*.tmp" filter. The answer to
    // query "q" names them both, so the filter alone can make a difference between them.
    ServerFile("adhocqueries.json", "{\"queries\":[{\"query\":\"q\",\"items\":[{\"path\":\"" + data +
                                        "/x.tmp\",\"type\":\"1\"},{\"path\":\"" + data + "/a.txt\",\"type\":\"1\"}]}]}");
    struct Row
    {
        long long job;
        const char* setting;
        // Whether x.tmp, which the subclient filters out, must still be collected.
        bool filteredCollected;
    };
    // The setting left out and the setting 0 must give the same result; only 1 brings the filter
    // in.
    for (const Row& row : {Row{7701, "", true}, Row{7702, "HonorSCFiltersForAdHoc=0\n", true},
                           Row{7703, "HonorSCFiltersForAdHoc=1\n", false}})
    {
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", std::string("[FileSystemAgent]\n") + row.setting);
        // The option's value is the text of the query and has to equal the "query" entry in
        // adhocqueries.json.
        ServerFile("tasks/" + std::to_string(row.job) + ".json",
                   "{\"options\":{\"698216185\":\"q\"},\"xmlOptions\":\"<TMMsg_JobOption/>\"}");
        ASSERT_EQ(0, home.Scan(row.job, 2, {"-adhoc"})) << home.Err();
        EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
        const std::vector<std::string> lines = AdHocLines();
        // The control: a.txt must be there in each round, which shows that the query was answered
        // and that a missing x.tmp is the filter's doing.
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(lines, data + "/a.txt")) << row.setting << testing::PrintToString(lines);
        EXPECT_EQ(row.filteredCollected, AcceptanceHome::AnyLineHas(lines, data + "/x.tmp"))
            << row.setting << testing::PrintToString(lines);
    }
}

struct RoadCase
{
    // Also the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores. The test body picks its extra checks for two of the rows by this name.
    const char* name;
    const char* task;       // tasks/<job>.json; "<D>" stands for the directive path
    const char* queries;    // adhocqueries.json, or ""
    // Such a row is also scanned without "-adhoc", and must still write the ad-hoc collect files.
    bool keyhubDR;          // application type 1000 with the DR list file
    // Success means exit code 0 and "scan phase finished" in the output; otherwise the code must
    // be 4 and that text must be absent.
    bool succeeds;
    const char* event;      // a journal line part
    const char* collected;  // a collect line that must be there ("<T>" the tree), or ""
};

// An index query that finds nothing still succeeds and only leaves an event, while a query that
// fails, or no source at all, fails the job. NoSource and UnreadableTaskOptions differ only in
// "xmlOptions", which the latter lacks, and each must give its own event.
const RoadCase kRoads[] = {
    {"KeyhubDRList", "{}", "", true, true, "", "*?O<T>/other/deep/b.txt"},
    {"TaskOptionPaths",
     "{\"options\":{},\"xmlOptions\":\"<TMMsg_JobOption><BackupOptions><adHocBkpContents><path><T>/other</path>"
     "</adHocBkpContents></BackupOptions></TMMsg_JobOption>\"}",
     "", false, true, "", "*?O<T>/other/deep/b.txt"},
    {"IndexQuery", "{\"options\":{\"698216185\":\"name:b\"},\"xmlOptions\":\"<TMMsg_JobOption/>\"}",
     "{\"queries\":[{\"query\":\"name:b\",\"items\":[{\"path\":\"<T>/other/deep/b.txt\",\"type\":\"1\",\"sizeKB\":\"1\"},"
     "{\"path\":\"<T>/other\",\"type\":\"4\"}],\"lines\":[\"<T>/bad,2\",\"<T>/odd,9,0\"]}]}",
     false, true, "", "<T>/other/deep/b.txt"},
    {"IndexQueryFilesOnly", "{\"options\":{\"698216185\":\"files\"},\"xmlOptions\":\"<TMMsg_JobOption/>\"}",
     "{\"queries\":[{\"query\":\"files\",\"items\":[{\"path\":\"<T>/other/deep/b.txt\",\"type\":\"1\","
     "\"sizeKB\":\"1\"}]}]}",
     false, true, "", "<T>/other/deep/b.txt"},
    {"EmptyIndexQuery", "{\"options\":{\"698216185\":\"nothing\"},\"xmlOptions\":\"<TMMsg_JobOption/>\"}", "", false, true,
     "0x11000040", ""},
    {"NoSource", "{\"options\":{},\"xmlOptions\":\"<TMMsg_JobOption/>\"}", "", false, false, "0x1100006a", ""},
    {"UnreadableTaskOptions", "{\"options\":{}}", "", false, false, "0x11000076", ""},
    {"FailingIndexQuery", "{\"options\":{\"698216185\":\"q\"},\"xmlOptions\":\"<TMMsg_JobOption/>\"}",
     "{\"queries\":[{\"query\":\"q\",\"fail\":\"1460\"}]}", false, false, "0x1100008f", ""},
};

// gtest finds this by argument lookup, so it must stay in the namespace of RoadCase. Failures then
// show the row's name instead of its raw bytes.
void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

std::string Fill(std::string text, const std::string& tree)
{
    // The search goes on behind the inserted text, so the tree's own path is not searched again.
    // With the tree "/t", "<T>/other" becomes "/t/other" and the next search starts at 2.
    for (size_t at = text.find("<T>"); at != std::string::npos; at = text.find("<T>", at + tree.size()))
        text.replace(at, 3, tree);
    return text;
}

class AdHocRoads : public AdHocAcceptance, public ::testing::WithParamInterface<RoadCase>
{
};

TEST_P(AdHocRoads, EachRoadGivesItsContentAndEvents)
{
    const RoadCase& road = GetParam();
    Define(road.keyhubDR ? std::vector<std::string>{"--app-type", "1000"} : std::vector<std::string>{});
    // The job number is part of the file's name and must match the job scanned below.
    if (road.keyhubDR)
        CTempAgentHome::WriteFile(home.Home() + "/DRBackupListFile_7101", home.Tree() + "/other\n");
    ServerFile("tasks/7101.json", Fill(road.task, home.Tree()));
    // Tests the first character: an empty string means that no adhocqueries.json is written, which
    // is how EmptyIndexQuery gets no answer.
    if (*road.queries)
        ServerFile("adhocqueries.json", Fill(road.queries, home.Tree()));
    const int code = home.Scan(7101, 2, road.keyhubDR ? std::vector<std::string>{} : std::vector<std::string>{"-adhoc"});
    ASSERT_EQ(road.succeeds ? 0 : 4, code) << home.Err();
    EXPECT_EQ(road.succeeds, Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    if (*road.event)
        EXPECT_TRUE(JournalHas(7101, road.event)) << testing::PrintToString(home.Journal(7101));
    const std::vector<std::string> lines = AdHocLines();
    if (*road.collected)
    {
        // A part of a line is enough, since the index query rows give the path without the mark in
        // front of it.
        bool found = false;
        for (const std::string& line : lines)
            found = found || Contains(line, Fill(road.collected, home.Tree()));
        EXPECT_TRUE(found) << testing::PrintToString(lines);
    }
    if (std::string(road.name) == "IndexQuery")
    {
        // The query's two "items" are the 2 processed, and its two entries under "lines" are the 2
        // skipped without counting as failed.
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(7101), "Criteria based items Processed/Failed/Skipped [2]/[0]/[2]"))
            << testing::PrintToString(home.JobLog(7101));
        EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/SolrAdhocItems.qdf"));
    }
    // This query names a single file and no folder, so the folder list stays empty. The log says
    // so, and the job still finishes.
    if (std::string(road.name) == "IndexQueryFilesOnly")
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(7101), "Folder list content for criteria based adhoc job is empty."))
            << testing::PrintToString(home.JobLog(7101));
    AcceptanceHome::Outcome(std::string("ad-hoc road ") + road.name + ": " + (road.succeeds ? "finished" : "failed") +
                            ", " + std::to_string(lines.size()) + " collect lines");
}

INSTANTIATE_TEST_SUITE_P(Acceptance, AdHocRoads, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace

// A path the task options name that is not there is a failure of the ad-hoc job, counted and
// listed; when no path is left the job fails, names its task options, and still counts it.
TEST_F(AdHocAcceptance, MissingTaskPathIsAFailure)
{
    Define();
    const std::string missing = home.Tree() + "/nothere";
    struct Row
    {
        long long job;
        bool bWithFile;  // an existing path is named too
        int code;
        const char* failures;  // the summary's failure line
    };
    // With one existing path left the job ends with 5 and lists the failure; with none left it
    // ends with 4. The spaces in the texts are part of the match.
    for (const Row& row : {Row{7701, true, 5, "\n  failures          1, listed in "}, Row{7702, false, 4, "\n  failures          1 "}})
    {
        SCOPED_TRACE(row.job);
        std::vector<std::string> args = {"task", "set", "--job", std::to_string(row.job), "--path", missing};
        if (row.bWithFile)
            args.insert(args.end(), {"--path", other + "/b.txt"});
        // Setting the task accepts a missing path with exit code 0, so the failure comes up only
        // in the scan.
        ASSERT_EQ(0, home.Admin(args)) << home.Err();
        ASSERT_EQ(row.code, home.Scan(row.job, 1, {"-adhoc"})) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), row.failures)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "    " + missing + ": No such file or directory")) << home.Err();
        if (row.bWithFile)
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(AdHocLines(), other + "/b.txt"));
        else
            EXPECT_TRUE(Contains(home.Err(), "skerro-admin task set --job " + std::to_string(row.job))) << home.Err();
    }
}

// Without task options the first line says what is missing.
TEST_F(AdHocAcceptance, MissingTaskOptionsAreNamed)
{
    // No task is set for job 7711 before its scan.
    Define();
    ASSERT_EQ(4, home.Scan(7711, 1, {"-adhoc"})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "failure sent to the job manager: The task options of ad-hoc job 7711, which name "
                                     "the paths to back up, are missing or cannot be read\n"))
        << home.Err();
}

// A task path is taken as it stands, blanks at its end included, and one that cannot be scanned
// (a ".." in it) fails the job naming it: neither is ever passed over.
TEST_F(AdHocAcceptance, TaskPathsAreTakenAsTheyStandOrFailTheJob)
{
    Define();
    CTempAgentHome::WriteFile(other + "/g.txt", "plain");
    // Differs from the file above only by the blank at its end. If the blank were cut off, the
    // scan would find the plain g.txt and succeed with the wrong file, which the two checks below
    // tell apart.
    CTempAgentHome::WriteFile(other + "/g.txt ", "blank");
    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "7721", "--path", other + "/g.txt "})) << home.Err();
    ASSERT_EQ(0, home.Scan(7721, 1, {"-adhoc"})) << home.Err();
    const std::vector<std::string> lines = AdHocLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // The size is checked first because size() - 8 is unsigned: on a shorter line it would
        // wrap round and compare would throw.
        return line.size() >= 8 && line.compare(line.size() - 8, 8, "g.txt%20") == 0;  // the collect form of a blank
    })) << ::testing::PrintToString(lines);
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() >= 5 && line.compare(line.size() - 5, 5, "g.txt") == 0;
    })) << ::testing::PrintToString(lines);

    // Leads to the existing b.txt, so the job cannot fail because the file is missing, only
    // because of the "..".
    const std::string dotted = other + "/../deep/b.txt";
    // A good path is named as well, yet the job must end with 4. A missing path beside a good one
    // gives 5 instead, as MissingTaskPathIsAFailure shows.
    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "7722", "--path", dotted, "--path", other + "/g.txt"})) << home.Err();
    EXPECT_EQ(4, home.Scan(7722, 1, {"-adhoc"})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "The path [" + dotted + "] the task options of job 7722 name cannot be scanned")) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "skerro-admin task set --job 7722")) << home.Err();
}
