// Index backups through the product programs: a subclient whose content names index-server roles,
// a fixture index server over real collection folders, and skerro running the scan phase of job
// types 33 (SolrCloud, "-pkg Solr -SolrC <id>") and 53 (single node, "-pkg Solr").
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "AcceptanceHome.h"
#include "Base/FXEventId.h"
#include "Host/CSkerroHost.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Index/CScanErrorFileHandler.h"
#include "Platform/IndexServer/CSha256.h"
#include "support/IndexServerFixtures.h"

using namespace solrtest;

namespace
{
// The job reported failure to the job manager ("complete 2 ...").
bool JobFailed(const AcceptanceHome& home, long long jobId)
{
    for (const std::string& line : home.Journal(jobId))
        if (line.compare(0, 11, "complete 2 ") == 0)
            return true;
    return false;
}

bool LogHas(const AcceptanceHome& home, const std::string& text)
{
    return CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log").find(text) != std::string::npos;
}

// The subclient 2:17 of client c1 whose content names these roles ("/%<role>%").
bool DefineIndexSubclient(AcceptanceHome& home, const std::vector<std::string>& roles)
{
    if (!home.DefineClient())
        return false;
    std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17"};
    for (const std::string& role : roles)
        arguments.insert(arguments.end(), {"--content", "/%" + role + "%"});
    return home.Admin(arguments) == 0;
}

// What "CollectFilesInfo.qdf" says of each collect file: "<role>/<node>/<collection>".
std::map<std::string, std::string> CollectFilesInfo(const AcceptanceHome& home)
{
    std::map<std::string, std::string> described;
    CNMessageBase info(39, 16, "FileScan_CollectFilesInfo");
    EXPECT_EQ(0, info.readXmlFromFile(home.Results() + "/CollectFilesInfo.qdf")) << info.GetLastErrorText();
    for (const CNMessageBasePtr& entity : info.getlistobject("solrCloudEntity"))
    {
        std::string file, node, role, collection;
        entity->getstring("collectFile", file);
        entity->getstring("nodeClientName", node);
        entity->getstring("roleName", role);
        entity->getstring("collectionName", collection);
        described[file] = role + "/" + node + "/" + collection;
    }
    return described;
}

class IndexBackup : public ::testing::Test
{
protected:
    std::string Folder(const std::string& name) { return home.Base() + "/index/" + name; }
    // Two roles on two nodes: R1 with a metadata collection and an empty one, R2 with one.
    void MakeIndexServer(const std::string& failingCollection = "")
    {
        MakeFolder(Folder("docs"), {{"segments_3", "docs index"}, {"_0.cfs", "compound"}});
        MakeFolder(Folder("meta"), {{"segments_1", "metadata"}});
        MakeFolder(Folder("empty"), {});
        MakeFolder(Folder("logs"), {{"segments_9", "logs index"}});
        auto collection = [&](const std::string& name, bool metadata = false) {
            return SCollection(name, Folder(name), metadata, name == failingCollection ? "list" : "");
        };
        WriteIndexServer({SRole("R1", {SNode("nodeB", {collection("logs")}),
                                       SNode("nodeA", {collection("docs"), collection("meta", true), collection("empty")})}),
                          SRole("R2", {SNode("nodeA", {collection("logs")})})});
    }

    AcceptanceHome home;
};
}  // namespace

// One worker per role, node and collection, in role, node-name and collection order; one collect
// file per worker, each entry with the file's size, checksum, pseudo path, strip level and hide
// mark; every collect file described, the empty collection's too.
TEST_F(IndexBackup, SolrCloudBackupListsEveryCollectionIntoItsOwnCollectFile)
{
    MakeIndexServer();
    ASSERT_TRUE(DefineIndexSubclient(home, {"R1", "R2"})) << home.Err();
    ASSERT_EQ(0, home.Scan(8101, 1, {"--log-level", "2", "-pkg", "Solr", "-SolrC", "9"})) << home.Err();

    // The workers run at once: their calls come in any order.
    const std::vector<std::string> calls = home.JournalCalls(8101, "SolrInitialize");
    EXPECT_EQ((std::set<std::string>{"SolrInitialize \"http://idx:8983/solr\" \"R1\" \"docs\" \"nodeA\" \"nodeA.example\" 9",
                                     "SolrInitialize \"http://idx:8983/solr\" \"R1\" \"meta\" \"nodeA\" \"nodeA.example\" 9",
                                     "SolrInitialize \"http://idx:8983/solr\" \"R1\" \"empty\" \"nodeA\" \"nodeA.example\" 9",
                                     "SolrInitialize \"http://idx:8983/solr\" \"R1\" \"logs\" \"nodeB\" \"nodeB.example\" 9",
                                     "SolrInitialize \"http://idx:8983/solr\" \"R2\" \"logs\" \"nodeA\" \"nodeA.example\" 9"}),
              std::set<std::string>(calls.begin(), calls.end()));
    EXPECT_EQ(5u, calls.size());
    EXPECT_TRUE(LogHas(home, "Thread pool, MinThreads=[5], MaxThread=[6]"));

    // Every collect file is described, and holds exactly its collection's files.
    const std::map<std::string, std::string> described = CollectFilesInfo(home);
    ASSERT_EQ(5u, described.size());
    std::set<std::string> groups;
    for (const auto& entry : described)
    {
        groups.insert(entry.second);
        const std::string collection = entry.second.substr(entry.second.rfind('/') + 1);
        std::set<std::string> pseudoPaths;
        // Also the collect file of the collection without files is kept.
        EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/" + entry.first)) << entry.first;
        for (const auto& line : ReadEntries(home.Results() + "/" + entry.first))
        {
            pseudoPaths.insert(line.pseudoPath);
            std::string checksum;
            ASSERT_FALSE(CSha256::HashFile(line.path, checksum).IsError());
            EXPECT_EQ(checksum, line.checksum);
            EXPECT_EQ(Folder(collection) + line.pseudoPath.substr(collection.size()), line.path);
            EXPECT_EQ(uint64_t(CTempAgentHome::ReadFile(line.path).size()), line.size);
            EXPECT_TRUE(line.hideInBrowse);
            const std::string folder = Folder(collection);
            EXPECT_EQ(uint32_t(std::count(folder.begin(), folder.end(), '/')), line.stripLevel);
        }
        static const std::map<std::string, std::set<std::string>> kFiles = {
            {"docs", {"docs/_0.cfs", "docs/segments_3"}}, {"meta", {"meta/segments_1"}}, {"empty", {}}, {"logs", {"logs/segments_9"}}};
        EXPECT_EQ(kFiles.at(collection), pseudoPaths) << entry.first;
    }
    EXPECT_EQ((std::set<std::string>{"R1/nodeA/docs", "R1/nodeA/meta", "R1/nodeA/empty", "R1/nodeB/logs", "R2/nodeA/logs"}), groups);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(1u, described.count("CollectTot" + std::to_string(n) + ".qdf")) << n;
    EXPECT_EQ(std::vector<std::string>{"complete 1 1 0 0x00000000"}, home.JournalCalls(8101, "complete"));
}

// One listing fails: the job completes with the failed worker on its failure list (exit code 5),
// names it in "ScanError.qdf" and tells the next phase " -ScanError ". Every listing failing fails
// the job with 774 and event 0x1100000b.
TEST_F(IndexBackup, FailedWorkersMakeAPartialOrATotalFailure)
{
    MakeIndexServer("docs");
    ASSERT_TRUE(DefineIndexSubclient(home, {"R1", "R2"})) << home.Err();
    ASSERT_EQ(CSkerroHost::eExitCompletedWithErrors, home.Scan(8201, 1, {"-pkg", "Solr", "-SolrC", "9"})) << home.Err();
    std::list<CScanErrorFileData> errors;
    ASSERT_FALSE(CScanErrorFileHandler(home.Results()).ReadMessages(errors).IsError());
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(FXEventId::kFailedWithText, errors.front().m_nCode);
    EXPECT_EQ(3, errors.front().m_nKind);
    EXPECT_EQ("[role:R1, collection:docs, client:nodeA]", errors.front().m_strMessage);
    bool scanError = false;
    for (const std::string& call : home.JournalCalls(8201, "concatPhaseParams"))
        scanError = scanError || call.find(" -ScanError ") != std::string::npos;
    EXPECT_TRUE(scanError) << testing::PrintToString(home.Journal(8201));
    EXPECT_EQ(std::vector<std::string>{"complete 1 1 0 0x00000000"}, home.JournalCalls(8201, "complete"));

    WriteIndexServer({SRole("R1", {SNode("nodeA", {SCollection("docs", Folder("docs"), false, "list")})}),
                      SRole("R2", {SNode("nodeB", {SCollection("logs", Folder("logs"), false, "", 0)})})});
    EXPECT_EQ(4, home.Scan(8202, 1, {"-pkg", "Solr", "-SolrC", "9"})) << home.Err();
    EXPECT_TRUE(JobFailed(home, 8202));
    const std::vector<std::string> journal = home.Journal(8202);
    bool event = false;
    bool cause = false;
    for (const std::string& line : journal)
    {
        event = event || (line.compare(0, 11, "MajorEvent ") == 0 && line.find("0x1100000b") != std::string::npos);
        cause = cause || line.compare(0, 27, "setPendingCause 0x1100000b") == 0;
    }
    EXPECT_TRUE(event) << testing::PrintToString(journal);
    EXPECT_TRUE(cause) << testing::PrintToString(journal);
    EXPECT_TRUE(LogHas(home, "All worker threads failed."));
    // Standard error says why: the first worker's failure, down to what the index server said.
    EXPECT_NE(std::string::npos, home.Err().find("All worker threads failed.\n  cause: Failed to get files for the role [R1], "
                                                  "collection [docs]\n  cause: Index server cannot list collection [docs]"))
        << home.Err();

    // A collection folder that is not there: the system's answer and what to do about it.
    WriteIndexServer({SRole("R1", {SNode("nodeA", {SCollection("docs", Folder("gone"))})})});
    ASSERT_TRUE(home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", "/%R2%"}) == 0) << home.Err();
    EXPECT_EQ(4, home.Scan(8203, 1, {"-pkg", "Solr", "-SolrC", "9"})) << home.Err();
    EXPECT_TRUE(JobFailed(home, 8203));
    for (const std::string& said :
         {"All worker threads failed.\n  cause: Failed to get files for the role [R1], collection [docs]\n  cause: Cannot list "
          "collection folder [" + Folder("gone") + "]\n  cause: No such file or directory (errno 2)\n",
          "what to do: Make the collection's folder " + Folder("gone") + " exist and readable for the agent, or give the "
          "collection the folder its index files are in: skerro-admin index-server collection --role R1 --node <node> "
          "--name docs --folder <folder>; then run the job again.\n"})
        EXPECT_NE(std::string::npos, home.Err().find(said)) << home.Err();
}

// A single-node backup: the role "System Default" first, then the content's roles; one worker per
// node client of each role, listing every collection the node holds for it; " -DeVaru " ends the
// next phase's arguments. State files that cannot be deleted are only logged.
TEST_F(IndexBackup, SingleNodeBackupRunsOneWorkerPerNodeClientOfEachRole)
{
    MakeFolder(Folder("sys"), {{"segments_1", "system"}});
    MakeFolder(Folder("docs"), {{"segments_2", "docs"}});
    MakeFolder(Folder("logs"), {{"segments_3", "logs"}});
    WriteIndexServer({SRole("System Default", {SNode("node1", {SCollection("sys", Folder("sys"))})}),
                      SRole("R1", {SNode("node2", {SCollection("docs", Folder("docs")), SCollection("logs", Folder("logs"))}),
                                   SNode("node1", {SCollection("logs", Folder("logs"))})})},
                     "http://idx:8983/solr", true);
    ASSERT_TRUE(DefineIndexSubclient(home, {"R1"})) << home.Err();
    ASSERT_EQ(0, home.Scan(8301, 1, {"-pkg", "Solr"})) << home.Err();

    EXPECT_EQ((std::vector<std::string>{"DeVaruGetNodeList \"System Default\"", "DeVaruGetNodeList \"R1\""}),
              home.JournalCalls(8301, "DeVaruGetNodeList"));
    const std::vector<std::string> listings = home.JournalCalls(8301, "DeVaruListFiles");
    EXPECT_EQ((std::set<std::string>{"DeVaruListFiles \"System Default\" \"node1\"", "DeVaruListFiles \"R1\" \"node2\"",
                                     "DeVaruListFiles \"R1\" \"node1\""}),
              std::set<std::string>(listings.begin(), listings.end()));
    EXPECT_EQ(3u, listings.size());
    // Each worker's API object names the physical client, the role and the node client.
    size_t workerObjects = 0;
    for (const std::string& call : home.JournalCalls(8301, "DeVaruInitialize"))
        workerObjects += call.find(" \"c1\" \"R1\" \"node") != std::string::npos ? 1 : 0;
    EXPECT_EQ(2u, workerObjects);
    EXPECT_TRUE(LogHas(home, "Unable to delete ZiDodaz related state files."));

    std::map<std::string, std::set<std::string>> filesByGroup;
    for (const auto& entry : CollectFilesInfo(home))
        for (const auto& line : ReadEntries(home.Results() + "/" + entry.first))
            filesByGroup[entry.second].insert(line.pseudoPath);
    EXPECT_EQ((std::map<std::string, std::set<std::string>>{{"System Default/node1/", {"sys/segments_1"}},
                                                            {"R1/node2/", {"docs/segments_2", "logs/segments_3"}},
                                                            {"R1/node1/", {"logs/segments_3"}}}),
              filesByGroup);
    const std::vector<std::string> phase = home.JournalCalls(8301, "concatPhaseParams");
    ASSERT_EQ(1u, phase.size());
    // The callback's arguments end with it; the entry adds the reference time after them.
    EXPECT_NE(std::string::npos, phase[0].find(" -DeVaru -r ")) << phase[0];
}

// A single-node subclient without content entries still backs up the role "System Default".
TEST_F(IndexBackup, SingleNodeBackupWithoutContentEntriesBacksUpTheSystemDefaultRole)
{
    MakeFolder(Folder("sys"), {{"segments_1", "system"}});
    MakeFolder(Folder("docs"), {{"segments_2", "docs"}});
    WriteIndexServer({SRole("System Default", {SNode("node1", {SCollection("sys", Folder("sys"))})}),
                      SRole("R1", {SNode("node2", {SCollection("docs", Folder("docs"))})})},
                     "http://idx:8983/solr", true);
    ASSERT_TRUE(DefineIndexSubclient(home, {})) << home.Err();
    ASSERT_EQ(0, home.Scan(8501, 1, {"-pkg", "Solr"})) << home.Err();

    EXPECT_EQ(std::vector<std::string>{"DeVaruGetNodeList \"System Default\""}, home.JournalCalls(8501, "DeVaruGetNodeList"));
    std::map<std::string, std::set<std::string>> filesByGroup;
    for (const auto& entry : CollectFilesInfo(home))
        for (const auto& line : ReadEntries(home.Results() + "/" + entry.first))
            filesByGroup[entry.second].insert(line.pseudoPath);
    EXPECT_EQ((std::map<std::string, std::set<std::string>>{{"System Default/node1/", {"sys/segments_1"}}}), filesByGroup);
    EXPECT_EQ(std::vector<std::string>{"complete 1 1 0 0x00000000"}, home.JournalCalls(8501, "complete"));

    // The SolrCloud backup of the same subclient has no such role: nothing to back up is a failure.
    EXPECT_EQ(CSkerroHost::eExitPhaseFailed, home.Scan(8502, 1, {"-pkg", "Solr", "-SolrC", "9"})) << home.Err();
    EXPECT_TRUE(JobFailed(home, 8502));
}

// A client id that is not a number is refused before anything is asked of the index server.
TEST_F(IndexBackup, AClientIdThatIsNoNumberIsRefused)
{
    MakeIndexServer();
    ASSERT_TRUE(DefineIndexSubclient(home, {"R1"})) << home.Err();
    EXPECT_EQ(4, home.Scan(8401, 1, {"-pkg", "Solr", "-SolrC", "12x"})) << home.Err();
    EXPECT_TRUE(JobFailed(home, 8401));
    EXPECT_TRUE(home.JournalCalls(8401, "SolrGetCollectionName").empty());
    EXPECT_EQ(1u, home.JournalCalls(8401, "setPendingCause").size());
}

// An index backup before its index server is set up says what is missing once, in plain words,
// and the command that sets it up, for a cloud and a single-node backup: no index server set, a
// role the index server does not know, or (cloud) a role without any node or collection; the
// control, a role it knows, goes through.
TEST_F(IndexBackup, MissingIndexServerSetupIsSaidOnceInPlainWords)
{
    ASSERT_TRUE(DefineIndexSubclient(home, {"R1"})) << home.Err();
    ASSERT_TRUE(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--content", "/%R9%"}) == 0)
        << home.Err();
    ASSERT_TRUE(home.Admin({"subclient", "add", "--client", "c1", "--app", "2:19", "--content", "/%R8%"}) == 0)
        << home.Err();
    const std::string fixture = home.Home() + "/Server/indexserver.json";
    const struct
    {
        const char* name;
        bool indexServerSet;
        const char* emptyRole;  // a role added without a node or collection
        bool singleNode;        // the case holds for a single-node backup too
        const char* app;
        std::string cause;
        std::string todo;
    } cases[] = {
        {"no index server", false, nullptr, true, "2:17", "No index server is set: [" + fixture + "] does not exist",
         "what to do: Set the index server: skerro-admin index-server set --url <address>, then run the job again."},
        // (the single-node backup names the role it asked for, the cloud backup the content's)
        {"a role it does not know", true, nullptr, true, "2:18", "] is unknown to the index server",
         "what to do: Add the role to the index server: skerro-admin index-server role --name "},
        {"a role without a node or collection", true, "R8", false, "2:19",
         "Role [R8] has no node or collection on the index server",
         "what to do: Add a collection of a node to the role: skerro-admin index-server collection --role R8 --node <node> "
         "--name <collection> --folder <folder>, then run the job again."},
    };
    long long jobId = 8500;
    for (const auto& c : cases)
        for (const bool cloud : {true, false})
        {
            if (!cloud && !c.singleNode)
                continue;
            SCOPED_TRACE(std::string(c.name) + (cloud ? ", cloud" : ", single node"));
            if (c.indexServerSet)
                MakeIndexServer();
            if (c.emptyRole)
                ASSERT_EQ(0, home.Admin({"index-server", "role", "--name", c.emptyRole})) << home.Err();
            std::vector<std::string> options = {"-a", c.app, "-pkg", "Solr"};
            if (cloud)
                options.insert(options.end(), {"-SolrC", "9"});
            EXPECT_EQ(4, home.Scan(++jobId, 1, options)) << home.Err();
            EXPECT_TRUE(JobFailed(home, jobId));
            const std::string err = home.Err();
            const size_t at = err.find(c.cause);
            EXPECT_NE(std::string::npos, at) << err;
            EXPECT_EQ(std::string::npos, err.find(c.cause, at + 1)) << "the cause is said twice:\n" << err;
            EXPECT_EQ(std::string::npos, err.find("cause: ")) << "the cause is said again in other words:\n" << err;
            EXPECT_NE(std::string::npos, err.find(c.todo)) << err;
        }
    // The control: the role the index server knows.
    EXPECT_EQ(0, home.Scan(++jobId, 1, {"-pkg", "Solr", "-SolrC", "9"})) << home.Err();
    AcceptanceHome::Outcome("index backups without an index server, or for a role it does not know, said so once; "
                            "a known role backed up");
}

// A content entry that does not name its role between two "%" ("/R1", a folder) is taken whole as
// a role's name; when the index server does not know that role, skerro says how an index backup's
// content names roles, with the entry written so where it can tell the role, and the command that
// mends the subclient, not one that adds a role named after the entry. A well-formed role the
// index server does not know keeps its advice; the control, a role entry it knows, goes through.
TEST_F(IndexBackup, AContentEntryThatIsNoRoleEntryIsSaidToBeOne)
{
    MakeFolder(Folder("sys"), {{"segments_1", "system"}});
    MakeFolder(Folder("docs"), {{"segments_2", "docs"}});
    WriteIndexServer({SRole("System Default", {SNode("node1", {SCollection("sys", Folder("sys"))})}),
                      SRole("R1", {SNode("node2", {SCollection("docs", Folder("docs"))})})});
    const std::string folder = home.Tree();
    const std::string kForm = "an index backup's content names roles as \"/%<role>%\"";
    const struct
    {
        const char* name;
        std::string entry;
        int code;
        std::string cause;  // what standard error says (empty: the job succeeds)
        std::string todo;
    } cases[] = {
        {"the role's name as a path", "/R1", 4,
         "failure sent to the job manager: The content entry [/R1] of the index backup names no role: " + kForm +
             " (here \"/%R1%\")\n  cause: Role [/R1] is unknown to the index server\n",
         "what to do: Name the role in the subclient's content as /%<role>%: skerro-admin subclient edit --app 2:20 "
         "--remove content /R1 --add content /%R1%, then run the job again.\n"},
        {"a folder", folder, 4,
         "failure sent to the job manager: The content entry [" + folder + "] of the index backup names no role: " + kForm +
             "\n  cause: Role [" + folder + "] is unknown to the index server\n",
         "what to do: Name the role in the subclient's content as /%<role>%: skerro-admin subclient edit --app 2:21 "
         "--remove content " + folder + " --add content /%<role>%, then run the job again.\n"},
        {"a role entry the index server does not know", "/%R9%", 4,
         "failure sent to the job manager: Role [R9] is unknown to the index server\n",
         "what to do: Add the role to the index server: skerro-admin index-server role --name R9, then run the job again.\n"},
        {"a role entry it knows", "/%R1%", 0, "", ""},
    };
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    int app = 19;
    long long jobId = 8600;
    for (const auto& c : cases)
    {
        const std::string subclient = "2:" + std::to_string(++app);
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", subclient, "--content", c.entry})) << home.Err();
        for (const bool cloud : {true, false})
        {
            SCOPED_TRACE(std::string(c.name) + (cloud ? ", cloud" : ", single node"));
            std::vector<std::string> options = {"-a", subclient, "-pkg", "Solr"};
            if (cloud)
                options.insert(options.end(), {"-SolrC", "9"});
            EXPECT_EQ(c.code, home.Scan(++jobId, 1, options)) << home.Err();
            const std::string err = home.Err();
            if (c.code == 0)
            {
                EXPECT_EQ(std::string::npos, err.find("what to do:")) << err;
                continue;
            }
            EXPECT_NE(std::string::npos, err.find(c.cause)) << err;
            EXPECT_NE(std::string::npos, err.find(c.todo)) << err;
            EXPECT_EQ(std::string::npos, err.find("index-server role --name /")) << err;
        }
    }
    AcceptanceHome::Outcome("content entries that are no role entries said to be none, with the entry as a role entry");
}

// A collection or role that one worker could not back up, while the others were: the job's
// failure list names it with the index server's answer, the summary counts it among the failures
// and names it, and skerro exits 5 (some items could not be read), never 0. The same for every
// way the index server lets a worker fail.
TEST_F(IndexBackup, AWorkerThatBackedUpNothingIsAFailureTheSummaryNames)
{
    MakeFolder(Folder("docs"), {{"segments_1", "docs"}});
    MakeFolder(Folder("logs"), {{"segments_2", "logs"}});
    // The subclient's roles: R1 is backed up, R2 (or its collection) fails.
    const SRole r1("R1", {SNode("node1", {SCollection("docs", Folder("docs"))})});
    const std::vector<std::string> cloud = {"-pkg", "Solr", "-SolrC", "9"};
    const struct
    {
        const char* name;
        std::vector<SRole> roles;
        std::vector<std::string> kind;  // the job options that choose the index backup
        const char* worker;             // the failed worker, as the failure list names it
        const char* cause;
    } cases[] = {
        {"cloud collection that cannot be prepared",
         {r1, SRole("R2", {SNode("node2", {SCollection("logs", Folder("logs"), false, "init")})})}, cloud,
         "[role:R2, collection:logs, client:node2]", "Index server cannot prepare collection [logs]"},
        {"cloud collection that cannot be listed",
         {r1, SRole("R2", {SNode("node2", {SCollection("logs", Folder("logs"), false, "list")})})}, cloud,
         "[role:R2, collection:logs, client:node2]", "Index server cannot list collection [logs]"},
        {"cloud collection whose listing breaks off",
         {r1, SRole("R2", {SNode("node2", {SCollection("logs", Folder("logs"), false, "", 0)})})}, cloud,
         "[role:R2, collection:logs, client:node2]", "logs"},
        {"cloud role whose backup cannot start", {r1, SRole("R2", {SNode("node2", {SCollection("logs", Folder("logs"))})}, "startBackup")},
         cloud, "[role:R2, client:]", "R2"},
        {"single-node collection that cannot be listed",
         {SRole("System Default", {SNode("node1", {SCollection("docs", Folder("docs"))})}), r1,
          SRole("R2", {SNode("node2", {SCollection("logs", Folder("logs"), false, "list")})})},
         {"-pkg", "Solr"}, "[role:R2, client:node2]", "Index server cannot list collection [logs]"},
    };
    ASSERT_TRUE(DefineIndexSubclient(home, {"R1", "R2"})) << home.Err();
    long long job = 8601;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteIndexServer(c.roles);
        EXPECT_EQ(CSkerroHost::eExitCompletedWithErrors, home.Scan(job, 1, c.kind)) << home.Out() << home.Err();
        const std::string err = home.Err();
        EXPECT_EQ("1, listed in " + home.Results() + "/scan_Failures.qdf", SummaryValue(err, "failures")) << err;
        EXPECT_NE(std::string::npos, err.find(std::string("\n    ") + c.worker + ": ")) << err;
        EXPECT_EQ(std::string::npos, home.Out().find("scan phase finished; outcome sent")) << home.Out();
        const std::vector<std::string> failures = home.FailureLines();
        EXPECT_EQ(1u, failures.size()) << testing::PrintToString(failures);
        for (const std::string& line : failures)
        {
            EXPECT_NE(std::string::npos, line.find(c.worker)) << line;
            EXPECT_NE(std::string::npos, line.find(c.cause)) << line;
        }
        // The worker that succeeded is backed up all the same.
        std::string collected;
        for (const auto& entry : CollectFilesInfo(home))
            collected += CTempAgentHome::ReadFile(home.Results() + "/" + entry.first);
        EXPECT_NE(std::string::npos, collected.find("docs/segments_1")) << collected;
        ++job;
    }
}
