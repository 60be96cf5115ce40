// The SolrCloud scanner with the index callback over a fixture index server and real collection
// folders: roles from content entries, one worker per role, node and collection in plan order,
// one numbered collect file per worker, and the failed-worker status.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/IndexServer/CSha256.h"
#include "Scan/CBasicCollectConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Solr/SolrCloud/CBasicScannerWorkThreadSolrCloud.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScanner.h"
#include "SolrTestSupport.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

using namespace solrtest;

namespace
{
struct RoleCase
{
    const char* name;
    const char* entry;
    const char* role;
};

class IndexRoleFromContent : public ::testing::TestWithParam<RoleCase>
{
};

// With two or more percent signs the text between the first two is the role: "%a b%c%" gives "a b"
// and drops the rest. With a single sign it is the text after it, so "Role%y" gives "y", and
// without one the whole entry is the role.
const RoleCase kRoles[] = {{"Enclosed", "%Role%", "Role"},       {"Surrounded", "x%Role%y", "Role"},
                           {"NoPercent", "Role", "Role"},         {"OnePercent", "Role%y", "y"},
                           {"NothingBetween", "x%%y", ""},        {"AbsoluteContent", "/%R1%", "R1"},
                           {"ThreePercents", "%a b%c%", "a b"},   {"Empty", "", ""}};

// A test writes its index server, calls Scan, then looks at the scanner's status and plan and at
// the callback's output groups.
class IndexScanner : public ::testing::Test
{
protected:
    // The results folder is made before the callback, which is handed its path on construction.
    IndexScanner() : home("indexscanner")
    {
        results = home.Path() + "/results";
        std::filesystem::create_directories(results);
        callback = std::make_shared<CTestIndexCallback<CScanJobCallbackSolrCloud>>(results, 1);
        // The same bag goes to the scanner in Scan, so the client id must be in it by then.
        SXScannerConfigurationBagId::idSolrCloudClientID.Write(*callback->Bag(), uint32_t(9));
    }
    // Runs a scan of these content entries; the scanner stays for its status.
    CZuError Scan(const std::vector<std::string>& entries)
    {
        // Each call replaces the scanner, so Plan and GetStatus speak of the latest scan only.
        scanner = std::make_shared<CSolrCloudScanner>(5, "Instance001", callback);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_FALSE(scanner->SetConfigurationBag(callback->Bag()).IsError());
        for (const std::string& entry : entries)
            EXPECT_FALSE(scanner->AddLocalContentItem(entry).IsError());
        CZuError error = scanner->Start();
        if (error.IsError())
            return error;
        return scanner->WaitForScanToComplete();
    }
    // Gives "index:role/node/collection" for each worker, such as "3:R1/nodeB/c2", in the order
    // the scanner keeps them. Needs a Scan before it, as the scanner is null until then.
    std::vector<std::string> Plan()
    {
        std::vector<std::string> plan;
        for (const auto& ptrBase : scanner->GetPrivate()->m_workers)
        {
            auto ptrWorker = std::dynamic_pointer_cast<CBasicScannerWorkThreadSolrCloud>(ptrBase);
            plan.push_back(std::to_string(ptrWorker->GetThreadIndex()) + ":" + ptrWorker->GetRoleName() + "/" +
                           ptrWorker->GetNodeClientName() + "/" + ptrWorker->GetCollectionName());
        }
        return plan;
    }
    // Collections lie under index, apart from the results folder, so collect files never land
    // among the content being listed.
    std::string Folder(const std::string& name) { return home.Path() + "/index/" + name; }

    // Members are destroyed in reverse order: the scanner and the callback go before home, whose
    // path they work under.
    CTempAgentHome home;
    std::string results;
    std::shared_ptr<CTestIndexCallback<CScanJobCallbackSolrCloud>> callback;
    std::shared_ptr<CSolrCloudScanner> scanner;
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Cases, IndexRoleFromContent, ::testing::ValuesIn(kRoles),
                         [](const ::testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

TEST_P(IndexRoleFromContent, KeepsWhatLiesBetweenThePercentSigns)
{
    EXPECT_EQ(GetParam().role, CSolrCloudScanner::RoleFromContent(GetParam().entry)) << GetParam().entry;
}

// Two roles, nodes given out of order: workers in role order, then node-name order, then the
// server's collection order; indices 1.. across roles; one collect file per worker with its files.
TEST_F(IndexScanner, PlansOneWorkerPerRoleNodeAndCollectionAndListsEachCollection)
{
    MakeFolder(Folder("c1"), {{"segments_1", "one"}, {"sub/_0.cfs", "zero"}});
    MakeFolder(Folder("c2"), {{"segments_2", "two"}});
    MakeFolder(Folder("meta"), {});
    // nodeB is written before nodeA to show that the plan sorts nodes by name. A last value of -1
    // lets the listing run to its end.
    WriteIndexServer({{"R1", {{"nodeB", {{"c2", Folder("c2")}}}, {"nodeA", {{"c1", Folder("c1")}, {"meta", Folder("meta"), true, "", -1}}}}},
                      {"R2", {{"nodeA", {{"c2", Folder("c2")}}}}}});
    CZuError error = Scan({"%R1%", "x%R2%y"});
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ((std::vector<std::string>{"1:R1/nodeA/c1", "2:R1/nodeA/meta", "3:R1/nodeB/c2", "4:R2/nodeA/c2"}), Plan());
    CSolrCloudScannerStatus status;
    EXPECT_FALSE(scanner->GetStatus(status).IsError());
    EXPECT_FALSE(status.allWorkersFailed);
    EXPECT_EQ("", status.failedWorkers);
    std::string url;
    // The fixture puts only the client id into this bag, so the url has to be added on the way
    // through the scan.
    EXPECT_TRUE(SXScannerConfigurationBagId::idSolrServerUrl.TryRead(*callback->Bag(), url));
    EXPECT_EQ("http://idx:8983/solr", url);

    // Each worker wrote its own group: the collect files hold the files of their collection.
    std::map<std::string, std::set<std::string>> byVolume;
    std::vector<COutputResources> groups = callback->Groups();
    ASSERT_EQ(4u, groups.size());
    std::set<int32_t> numbers;
    for (const COutputResources& group : groups)
    {
        numbers.insert(group.m_nIndex);
        // The collect file is closed before it is read back, so that its entries are all on disk.
        ASSERT_FALSE(std::dynamic_pointer_cast<CBasicCollectConsumer>(group.m_ptrCollectConsumer)->CloseCollectFile().IsError());
        for (const auto& entry : ReadEntries(results + "/CollectTot" + std::to_string(group.m_nIndex) + ".qdf"))
        {
            // The pseudo path starts with the collection's name, while entry.path is the real
            // file, which is hashed again to check the recorded checksum.
            byVolume[group.m_strSourceVolume].insert(entry.pseudoPath);
            std::string checksum;
            ASSERT_FALSE(CSha256::HashFile(entry.path, checksum).IsError());
            EXPECT_EQ(checksum, entry.checksum);
        }
        // Indexing alone makes an empty set for a group that listed no file, such as the one of
        // "meta".
        byVolume[group.m_strSourceVolume];
    }
    // Compared as a set because workers may take their numbers in any order.
    EXPECT_EQ((std::set<int32_t>{1, 2, 3, 4}), numbers);
    // The volume is role, collection and node joined: "R1", "c1" and "nodeA" give "R1c1nodeA".
    // This keeps c2 of R1 and c2 of R2 apart below.
    EXPECT_EQ((std::set<std::string>{"c1/segments_1", "c1/sub/_0.cfs"}), byVolume["R1c1nodeA"]);
    EXPECT_TRUE(byVolume["R1metanodeA"].empty());
    EXPECT_EQ((std::set<std::string>{"c2/segments_2"}), byVolume["R1c2nodeB"]);
    EXPECT_EQ((std::set<std::string>{"c2/segments_2"}), byVolume["R2c2nodeA"]);
}

// One listing fails after a file, one collection cannot be prepared, one role cannot start: the
// failures are named in plan order, with the role that did not start as a unit of its own.
TEST_F(IndexScanner, NamesEveryFailedWorkerAndTheRolesThatDidNotStart)
{
    // Two files, so that the listing can break off after the first with one still to come.
    MakeFolder(Folder("c1"), {{"a", "1"}, {"b", "2"}});
    MakeFolder(Folder("c2"), {{"c", "3"}});
    // The 1 ends the listing of c1 after one file, "init" makes c3 fail in preparation, and
    // "startBackup" stops R2 before it has workers.
    WriteIndexServer({{"R1", {{"n1", {{"c1", Folder("c1"), false, "", 1}, {"c2", Folder("c2")}}}, {"n2", {{"c3", Folder("c2"), false, "init", -1}}}}},
                      {"R2", {{"n1", {{"c1", Folder("c1")}}}}, "startBackup"}});
    CLogCapture log(1);
    // The scan itself succeeds despite the failures; they show up only in GetStatus, which fills
    // the status even while returning an error.
    ASSERT_FALSE(Scan({"%R1%", "%R2%"}).IsError());
    CSolrCloudScannerStatus status;
    CZuError error = scanner->GetStatus(status);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    // The worker for c2 on n1 succeeded, so not all have failed.
    EXPECT_FALSE(status.allWorkersFailed);
    // R2 has no collection and an empty client because it never got as far as having workers.
    EXPECT_EQ("[role:R1, collection:c1, client:n1], [role:R1, collection:c3, client:n2], [role:R2, client:]",
              status.failedWorkers);
    EXPECT_TRUE(log.HasPart(-1, "Failed to get files for the role [R1], collection [c1]")) << log.Dump();
    EXPECT_TRUE(log.HasPart(-1, "Failed to start solr cloud backup for role [R2]")) << log.Dump();
    EXPECT_TRUE(log.HasPart(-1, "Worker thread for the role [R1], collection [c3], client [n2] has failed.")) << log.Dump();
}

TEST_F(IndexScanner, NoCollectionAnywhereIsNothingToDo)
{
    // The role is known to the server but has no nodes, so the plan is empty.
    WriteIndexServer({{"R1", {}}});
    CZuError error = Scan({"%R1%"});
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
    CSolrCloudScannerStatus status;
    EXPECT_FALSE(scanner->GetStatus(status).IsError());
    // With no worker at all the flag is true although GetStatus returns no error, so a caller
    // cannot rely on that return value alone.
    EXPECT_TRUE(status.allWorkersFailed);
}

// Many workers share the callback at once: every group gets its own number and file, and every
// file of every collection is listed once.
TEST_F(IndexScanner, ManyWorkersOverManyCollections)
{
    // 4 nodes with 8 collections each make 32 workers, and 5 files in each collection make 160
    // entries.
    std::vector<SNode> nodes;
    size_t expected = 0;
    for (int n = 0; n < 4; ++n)
    {
        SNode node("node" + std::to_string(n), {});
        for (int c = 0; c < 8; ++c)
        {
            const std::string name = "c" + std::to_string(n) + "_" + std::to_string(c);
            std::map<std::string, std::string> files;
            for (int f = 0; f < 5; ++f)
                files["f" + std::to_string(f)] = name;
            MakeFolder(Folder(name), files);
            expected += files.size();
            node.collections.push_back(SCollection(name, Folder(name)));
        }
        nodes.push_back(node);
    }
    WriteIndexServer({{"R", nodes}});
    ASSERT_FALSE(Scan({"%R%"}).IsError());
    CSolrCloudScannerStatus status;
    EXPECT_FALSE(scanner->GetStatus(status).IsError()) << status.failedWorkers;
    std::set<std::string> listed;
    std::set<int32_t> numbers;
    size_t total = 0;
    for (const COutputResources& group : callback->Groups())
    {
        numbers.insert(group.m_nIndex);
        ASSERT_FALSE(std::dynamic_pointer_cast<CBasicCollectConsumer>(group.m_ptrCollectConsumer)->CloseCollectFile().IsError());
        for (const auto& entry : ReadEntries(results + "/CollectTot" + std::to_string(group.m_nIndex) + ".qdf"))
        {
            // File names repeat in every collection (f0 to f4), so only the full path tells the
            // entries apart.
            listed.insert(entry.path);
            ++total;
        }
    }
    // Two groups sharing a number would leave fewer than 32 in the set.
    EXPECT_EQ(32u, numbers.size());
    // The set shows that no file is missing, and the plain total that none is listed twice: a
    // repeated entry raises total but not the size of the set.
    EXPECT_EQ(expected, listed.size());
    EXPECT_EQ(expected, total);
}
