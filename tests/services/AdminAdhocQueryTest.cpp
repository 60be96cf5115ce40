// skerro-admin adhoc-query stores what the index answers to a criteria-based ad-hoc job's query as
// the job's reader reads it back, keeps the answers it was not asked to change, and refuses
// mistakes and unreadable files without storing anything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "CServicesTestHome.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/IndexServer/CFetchItemsFromSolr.h"
#include "Platform/JobManager/EvTask.h"
#include "Platform/JobManager/JobOption.h"
#include "AdminRefusedCase.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string QueryFile() { return CAgentHome::ServerDirectory() + "/adhocqueries.json"; }

// Writes the answers file as a person would, the server folder made first.
void WriteQueries(const std::string& content)
{
    mkdir(CAgentHome::ServerDirectory().c_str(), 0750);
    CTempAgentHome::WriteFile(QueryFile(), content);
    ASSERT_EQ(content, CTempAgentHome::ReadFile(QueryFile()));
}

// The criteria file the job gets for the query asked about the subclient, or "error <code>".
std::string Fetch(CServicesTestHome& home, uint64_t subclient, const std::string& query)
{
    const std::string items = home.Home() + "/criteria.qdf";
    CZuError error = CFetchItemsFromSolr(subclient, 1, query).FetchItems(items, true, true);
    if (error.IsError())
    {
        for (uint32_t code : {2u, 13u, 1460u, 4306u})
            if (FXErrorUtil::IsWin32(error, code))
                return "error " + std::to_string(code);
        return "error " + error.AsString(eErrorOutputText);
    }
    return CTempAgentHome::ReadFile(items);
}

uint64_t SubclientId(uint32_t realmset, uint32_t number)
{
    CServerFixtures::RecordPtr record = CServerFixtures::FindSubclient(realmset, number);
    return record ? record->get<uint64_t>("id", 0) : 0;
}

typedef AdminRefusedCase RefusedCase;

class AdminAdhocQueryRefuse : public ::testing::TestWithParam<RefusedCase>
{
};

// Each mistake is refused with its exit code and a message that names it, and the agent home,
// answers stored before included, is left exactly as it was.
TEST_P(AdminAdhocQueryRefuse, WithAMessageAndNothingStored)
{
    const RefusedCase& c = GetParam();
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data"}));
    ASSERT_EQ(0, home.Admin({"adhoc-query", "add", "--query", "q", "--item", "/data/a"})) << home.AdminErr();
    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "10", "--index-query", "q"})) << home.AdminErr();
    const auto before = CTempAgentHome::SnapshotTree(home.Home());

    EXPECT_EQ(c.exitCode, home.Admin(c.arguments));
    EXPECT_TRUE(Contains(home.AdminErr(), c.told)) << home.AdminErr();
    EXPECT_EQ(before, CTempAgentHome::SnapshotTree(home.Home()));
}

const RefusedCase kRefused[] = {
    {"WithoutSubcommand", {"adhoc-query"}, 2, "adhoc-query needs add or remove"},
    {"WithoutQuery", {"adhoc-query", "add", "--item", "/data/b"}, 2, "needs --query <text>"},
    {"EmptyQuery", {"adhoc-query", "remove", "--query", ""}, 2, "needs --query <text>"},
    {"QueryWithLineBreak", {"adhoc-query", "add", "--query", "a\nb", "--item", "/data/b"}, 2, "line break"},
    {"WithoutAnswer", {"adhoc-query", "add", "--query", "q"}, 2, "needs --item <path>, --folder <path> or --fail"},
    {"RelativeItem", {"adhoc-query", "add", "--query", "q", "--item", "data/b"}, 2, "absolute path"},
    {"RelativeFolder", {"adhoc-query", "add", "--query", "q", "--folder", "data"}, 2, "absolute path"},
    {"ItemWithLineBreak", {"adhoc-query", "add", "--query", "q", "--item", "/data/b\n/etc"}, 2, "line break"},
    {"PathGivenTwice", {"adhoc-query", "add", "--query", "q", "--item", "/data/b", "--folder", "/data/b"}, 2,
     "given twice"},
    {"FolderIsAFile", {"adhoc-query", "add", "--query", "q", "--folder", "/etc/passwd"}, 1,
     "skerro-admin: --folder [/etc/passwd] is not a folder\n"},
    {"FailWithItems", {"adhoc-query", "add", "--query", "q", "--item", "/data/b", "--fail", "1460"}, 2, "not both"},
    {"FailHex", {"adhoc-query", "add", "--query", "q", "--fail", "0x5b4"}, 2, "not [0x5b4]"},
    {"FailZero", {"adhoc-query", "add", "--query", "q", "--fail", "0"}, 2,
     "--fail of adhoc-query add takes an error code, a whole number from 1 to 4294967295, not [0]"},
    {"FailTooLarge", {"adhoc-query", "add", "--query", "q", "--fail", "4294967296"}, 2,
     "--fail of adhoc-query add takes an error code, a whole number from 1 to 4294967295, not [4294967296]"},
    {"UnknownSubclient", {"adhoc-query", "add", "--query", "q", "--app", "2:40", "--item", "/data/b"}, 1,
     "no subclient 2:40"},
    {"BadApp", {"adhoc-query", "remove", "--query", "q", "--app", "17"}, 2, "<realmset>:<number>"},
    {"RemoveTakesNoItem", {"adhoc-query", "remove", "--query", "q", "--item", "/data/a"}, 2,
     "unknown option --item of adhoc-query remove"},
    {"QueryTwice", {"adhoc-query", "add", "--query", "q", "--query", "r", "--item", "/data/b"}, 2, "given twice"},
    {"TaskQueryWithPaths", {"task", "set", "--job", "10", "--index-query", "q", "--path", "/data"}, 2, "not both"},
    {"TaskQueryWithDirective", {"task", "set", "--job", "10", "--index-query", "q", "--directive", "/l"}, 2,
     "not both"},
    {"TaskEmptyQuery", {"task", "set", "--job", "10", "--index-query", ""}, 2, "text of an index query"},
    {"TaskQueryWithLineBreak", {"task", "set", "--job", "10", "--index-query", "a\rb"}, 2, "line break"},
};

INSTANTIATE_TEST_SUITE_P(Admin, AdminAdhocQueryRefuse, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that is not a list of answers (or not a regular file) is named and left as it is: the
// answers a person wrote there are never lost.
TEST(AdminAdhocQuery, UnreadableFilesAreLeftAsTheyAre)
{
    const std::vector<std::string> kContents = {"{\"queries\":[{\"query\":\"q\"", "{\"queries\":\"q\"}",
                                                "{\"queries\":{\"q\":{\"query\":\"q\"}}}"};
    for (const std::string& content : kContents)
    {
        CServicesTestHome home;
        WriteQueries(content);
        EXPECT_EQ(1, home.Admin({"adhoc-query", "add", "--query", "r", "--item", "/data/b"})) << content;
        EXPECT_TRUE(Contains(home.AdminErr(), "adhocqueries.json")) << home.AdminErr();
        EXPECT_EQ(1, home.Admin({"adhoc-query", "remove", "--query", "q"})) << content;
        EXPECT_EQ(content, CTempAgentHome::ReadFile(QueryFile()));
    }

    CServicesTestHome home;
    const std::string target = home.Home() + "/elsewhere.json";
    const std::string content = "{\"queries\":[]}";
    CTempAgentHome::WriteFile(target, content);
    mkdir(CAgentHome::ServerDirectory().c_str(), 0750);
    ASSERT_EQ(0, symlink(target.c_str(), QueryFile().c_str()));
    EXPECT_EQ(1, home.Admin({"adhoc-query", "add", "--query", "r", "--item", "/data/b"}));
    EXPECT_EQ(content, CTempAgentHome::ReadFile(target));
}

// What adhoc-query writes is what the job's index query gets: files and folders in the order given
// (CSV-quoted where needed), the answer for the job's own subclient before the one for every
// subclient, a scripted failure; add replaces only its own answer and remove takes out only its own.
TEST(AdminAdhocQuery, AnswersReadBackThroughTheIndexQuery)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "/other"}));
    const uint64_t own = SubclientId(2, 17), other = SubclientId(2, 18);
    ASSERT_NE(0u, own);
    ASSERT_NE(own, other);
    // An answer written by hand, with a raw line only a hand can write, stays as it is.
    WriteQueries("{\"queries\":[{\"query\":\"raw\",\"lines\":[\"/data/r,1,7\"]}]}");

    ASSERT_EQ(0, home.Admin({"adhoc-query", "add", "--query", "name:a*", "--item", "/data/a,b \"x\"", "--folder",
                             "/data/dir", "--item", "/data/c"}))
        << home.AdminErr();
    ASSERT_EQ(0, home.Admin({"adhoc-query", "add", "--query", "name:a*", "--app", "2:17", "--item", "/data/own"}))
        << home.AdminErr();
    ASSERT_EQ(0, home.Admin({"adhoc-query", "add", "--query", "broken", "--fail", "1460"})) << home.AdminErr();
    EXPECT_TRUE(Contains(home.AdminOut(), "adhocqueries.json")) << home.AdminOut();

    EXPECT_EQ("/data/own,1,0\n", Fetch(home, own, "name:a*"));
    EXPECT_EQ("\"/data/a,b \"\"x\"\"\",1,0\n/data/c,1,0\n/data/dir,4,0\n", Fetch(home, other, "name:a*"));
    EXPECT_EQ("error 1460", Fetch(home, own, "broken"));
    EXPECT_EQ("error 4306", Fetch(home, own, "name:b*"));
    EXPECT_EQ("/data/r,1,7\n", Fetch(home, own, "raw"));

    // add replaces its own answer in place; the others stay.
    ASSERT_EQ(0, home.Admin({"adhoc-query", "add", "--query", "name:a*", "--folder", "/data/new"})) << home.AdminErr();
    EXPECT_EQ("/data/new,4,0\n", Fetch(home, other, "name:a*"));
    EXPECT_EQ("/data/own,1,0\n", Fetch(home, own, "name:a*"));
    ASSERT_EQ(0, home.Admin({"adhoc-query", "add", "--query", "broken", "--item", "/data/fixed"})) << home.AdminErr();
    EXPECT_EQ("/data/fixed,1,0\n", Fetch(home, own, "broken"));

    // remove with --app takes out the subclient's answer only; the job then gets every subclient's.
    ASSERT_EQ(0, home.Admin({"adhoc-query", "remove", "--query", "name:a*", "--app", "2:17"})) << home.AdminErr();
    EXPECT_EQ("/data/new,4,0\n", Fetch(home, own, "name:a*"));
    // A remove of no answer fails as other removes of nothing do; the answers stay.
    ASSERT_EQ(1, home.Admin({"adhoc-query", "remove", "--query", "name:z*"})) << home.AdminErr();
    EXPECT_TRUE(Contains(home.AdminErr(), "nothing to remove: index query [name:z*] has no answer for all subclients")) << home.AdminErr();
    EXPECT_EQ("/data/new,4,0\n", Fetch(home, own, "name:a*"));
    for (const char* query : {"name:a*", "broken"})
        ASSERT_EQ(0, home.Admin({"adhoc-query", "remove", "--query", query})) << home.AdminErr();
    EXPECT_EQ("error 4306", Fetch(home, own, "name:a*"));
    EXPECT_EQ("/data/r,1,7\n", Fetch(home, own, "raw"));
    // The last answer takes the file with it.
    ASSERT_EQ(0, home.Admin({"adhoc-query", "remove", "--query", "raw"})) << home.AdminErr();
    EXPECT_FALSE(CTempAgentHome::Exists(QueryFile()));
}

// task set --index-query names the query in the job's option document, where the criteria-based
// ad-hoc job looks for it; set writes the options anew, so paths given before are gone.
TEST(AdminAdhocQuery, TaskOptionsNameTheIndexQuery)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "4002", "--path", "/data/x"})) << home.AdminErr();
    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "4002", "--index-query", "name:\"a b\" & <c>"})) << home.AdminErr();
    EvTask task(4002, 0, 0, false);
    std::string xml, query;
    CZuError taskError = task.getXMLOptions(xml);
    ASSERT_FALSE(taskError.IsError()) << taskError.AsString();
    TMMsg::JobOption document;
    ASSERT_EQ(0, document.unserialize(xml)) << xml;
    CNMessageBasePtr common = document.getobject(TMMsg::JobOption::kCommonOptions);
    CNMessageBasePtr criteria = common ? common->getobject(TMMsg::JobOption::kMatchCriteria) : CNMessageBasePtr();
    ASSERT_TRUE(criteria) << xml;
    ASSERT_EQ(0, criteria->getstring(TMMsg::JobOption::kSolrQuery, query)) << xml;
    EXPECT_EQ("name:\"a b\" & <c>", query);
    CNMessageBasePtr backup = document.getobject(TMMsg::JobOption::kBackupOptions);
    EXPECT_FALSE(backup && backup->getobject(TMMsg::JobOption::kAdHocBkpContents)) << xml;
}
}  // namespace
