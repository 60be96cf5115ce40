/*
 * Checks the configuration layer by storing fixtures through the admin command and reading them
 * back through the query classes. Every ServicesConfiguration test builds a CServicesTestHome
 * first, so its fixtures live in a fresh home that goes away with the object. The usual path is
 * Admin() to write a record, an ApplicationId made from the id text to find it, and then the
 * entity pointers that object hands out. After a record is changed, the tests build a new
 * ApplicationId before looking at the subclient again. BackupContentTest needs no home, because it
 * works on a container in memory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "CServicesTestHome.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/App_JobErrorControlManager.h"
#include "Platform/Config/App_MiscOptions.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/AutoStreamHandler.h"
#include "Platform/Config/CFSJobResultCleanup.h"
#include "Platform/Config/ClientApplicationList.h"
#include "Platform/Config/FSCallback.h"
#include "Platform/Config/FSSubclientConf.h"
#include "Platform/Config/FsBackupSet.h"
#include "Platform/Config/GPFSSubclient.h"
#include "Platform/Config/QDMMSnapAPI.h"
#include "Platform/Config/QDPassword.h"
#include "Platform/Config/WexBackup.h"
#include "Platform/Config/shouldUseIndexingV2.h"

namespace
{
// Keeps the lines that FSSubclientConf delivers, in order of arrival. Nothing empties the list
// between queries, so content and exceptions are gathered in separate collectors.
class CLineCollector : public FSCallback
{
public:
    // The text is copied into a string, so the entry outlives the caller's buffer; line must not
    // be null. The answer is 0 for each line, and the tests expect dirnames and nodirs to return 0
    // with it.
    int putLine(const char* line) override
    {
        lines.push_back(line);
        return 0;
    }
    std::vector<std::string> lines;
};

// The entries as the scan reads them: through the pointers the iteration yields.
std::vector<std::string> Entries(const BackupContent& content)
{
    std::vector<std::string> entries;
    for (const std::string* entry : content)
        entries.push_back(*entry);
    // Iterating and AsVector must agree in entries and in order. A mismatch is recorded without
    // ending the test, so the caller's own comparison still runs.
    EXPECT_EQ(entries, content.AsVector());
    return entries;
}
} // namespace

// Stores one subclient with a different value in each list and option, then follows every kind of
// entity pointer from the ApplicationId, so a value read from the wrong place shows up.
TEST(ServicesConfiguration, SubclientDefinedWithAdminIsReadBack)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    // An option is split at its first equals sign: nasShareMountOptions=vers=3 has to come back as
    // "vers=3". Both "true" and "yes" are given as flag values, and both must read as true.
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--default", "--content",
                             "/data", "--content", "/home/a b", "--exception", "/data/skip", "--filter", "*.tmp",
                             "--filter-exception", "keep.tmp", "--file-include", "*.doc", "--file-filter",
                             "core", "--system-filter", "/proc", "--system-filter-exception", "/proc/keep",
                             "--option", "aclCollection=true", "--option", "trueUp=yes", "--option",
                             "trueUpDays=7", "--option", "trueUpJobs=3", "--option", "nasShareMountOptions=vers=3"}))
        << home.AdminErr();

    ApplicationId appId("2:17");
    // The return value is a status, not an id; the parts of the id come back through output
    // parameters. For "2:17" the realmset is 2 and the subclient number is 17.
    EXPECT_EQ(0, appId.getApplicationId());
    uint32_t number = 0;
    EXPECT_EQ(0, appId.getAppId(number));
    EXPECT_EQ(17u, number);
    uint64_t appType = 0;
    EXPECT_EQ(0, appId.getAppType(appType));
    // No app type was passed to the admin command, so 29 is what a new subclient gets without one.
    EXPECT_EQ(29u, appType);

    Realmset* realmset = appId.getRealmset();
    ASSERT_NE(nullptr, realmset);
    uint64_t realmsetId = 0;
    EXPECT_EQ(0, realmset->getRealmsetId(realmsetId));
    EXPECT_EQ(2u, realmsetId);

    Subclient* subclient = appId.getSubclient();
    ASSERT_NE(nullptr, subclient);
    // The class of the object follows the kind of the subclient. Without --kind it must not be a
    // DistributedSubclient.
    EXPECT_EQ(nullptr, dynamic_cast<DistributedSubclient*>(subclient));
    std::string name;
    EXPECT_EQ(0, subclient->getSubclientName(name));
    // The subclient was added with --default and no --name, and is then called "default".
    EXPECT_EQ("default", name);
    bool flag = false;
    EXPECT_EQ(0, subclient->isACLCollectionEnabled(flag));
    EXPECT_TRUE(flag);
    bool trueUp = false;
    int days = 0, jobs = 0;
    EXPECT_EQ(0, subclient->getTrueUpOptionsForFS(trueUp, days, jobs));
    EXPECT_TRUE(trueUp);
    EXPECT_EQ(7, days);
    EXPECT_EQ(3, jobs);
    std::string mount;
    EXPECT_EQ(0, subclient->getNASShareMountOptions(mount));
    EXPECT_EQ("vers=3", mount);

    BackupContent content;
    EXPECT_EQ(0, subclient->getFiles(content));
    EXPECT_EQ((std::vector<std::string>{"/data", "/home/a b"}), Entries(content));

    // Each kind is paired with the single entry stored for it. All four entries differ, so a list
    // returned for the wrong kind fails the comparison.
    const std::pair<unsigned, std::vector<std::string>> kinds[] = {
        {SubclientConf::eFilterExceptionKind, {"keep.tmp"}},
        {SubclientConf::eFilterKind, {"*.tmp"}},
        {SubclientConf::eFileIncludeKind, {"*.doc"}},
        {SubclientConf::eFileFilterKind, {"core"}},
    };
    for (const auto& kind : kinds)
    {
        BackupContent filters;
        // This SubclientConf is built from the subclient number alone, without the realmset, and
        // must still find the lists stored under 2:17.
        EXPECT_EQ(0, SubclientConf(subclient->getSubclientId()).getFilters2(kind.first, filters)) << kind.first;
        EXPECT_EQ(kind.second, Entries(filters)) << kind.first;
    }
    BackupContent unused;
    // An unknown kind number is refused with status 87, the Win32 code for an invalid parameter,
    // instead of being answered with an empty list.
    EXPECT_EQ(87, subclient->getFilters2(7, unused));

    BackupContent systemFilters, systemExceptions;
    EXPECT_EQ(0, subclient->getSystemFilters(systemFilters, systemExceptions));
    EXPECT_EQ(std::vector<std::string>{"/proc"}, Entries(systemFilters));
    EXPECT_EQ(std::vector<std::string>{"/proc/keep"}, Entries(systemExceptions));

    QDClient* client = appId.getClient();
    ASSERT_NE(nullptr, client);
    uint32_t clientId = 0;
    EXPECT_FALSE(client->getClientId(clientId).IsError());
    // The client was added without --id; the first client in an empty home gets id 1.
    EXPECT_EQ(1u, clientId);
    EXPECT_NE(nullptr, client->getClientProperties());

    BackupSet* backupSet = appId.getBackupSet();
    ASSERT_NE(nullptr, backupSet);
    ASSERT_NE(nullptr, dynamic_cast<FsBackupSet*>(backupSet));
    // Preset to the opposite of the expected answer, so a query that returns 0 without filling its
    // output is noticed.
    bool onDemand = true;
    EXPECT_EQ(0, dynamic_cast<FsBackupSet*>(backupSet)->isOnDemandBackupSet(onDemand));
    EXPECT_FALSE(onDemand);
    ASSERT_NE(nullptr, appId.getInstance());
    EXPECT_EQ(1u, appId.getInstance()->getId());
}

// Options missing from a record are not errors: the queries return 0 and fill in a default.
TEST(ServicesConfiguration, AbsentOptionsAnswerTheirDefaults)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:3", "--content", "/"}));
    // skerro-admin writes both time flags for a new subclient; without them the queries answer
    // their own defaults.
    CServerFixtures::Record record;
    // The record is loaded, stripped of the two flags and saved before the ApplicationId is built,
    // so the lookup works on the edited file.
    ASSERT_FALSE(CServerFixtures::Load(CServerFixtures::SubclientFile(2, 3), record).IsError());
    record.get_child("options").erase("unixMtime");
    record.get_child("options").erase("unixCtime");
    ASSERT_FALSE(CServerFixtures::Save(CServerFixtures::SubclientFile(2, 3), record).IsError());
    ApplicationId appId("2:3");
    Subclient* subclient = appId.getSubclient();
    ASSERT_NE(nullptr, subclient);
    // Each flag starts as the opposite of its default: mtime must turn true, ctime and follow must
    // turn false. The 9s and the 0 preset below serve the same purpose.
    bool mtime = false, ctime = true, follow = true;
    EXPECT_EQ(0, subclient->getUnixMtimeFlag(mtime));
    EXPECT_EQ(0, subclient->getUnixCtimeFlag(ctime));
    EXPECT_EQ(0, subclient->isFollowSymbolicLinkEnabled(follow));
    EXPECT_TRUE(mtime);
    EXPECT_FALSE(ctime);
    EXPECT_FALSE(follow);
    uint64_t blockLevel = 9, engine = 9;
    EXPECT_EQ(0, subclient->getUseBlockLevelBackup(blockLevel));
    EXPECT_EQ(0, subclient->getSnapEngineId(engine));
    EXPECT_EQ(0u, blockLevel);
    EXPECT_EQ(0u, engine);
    int streams = 0;
    EXPECT_EQ(0, subclient->getNumberOfDataStreams(streams));
    EXPECT_EQ(1, streams);
}

// A scripted failure is stored under a method's name and makes that one query fail, while the
// record keeps its real values. This lets the test tell a failed query from one that answered.
TEST(ServicesConfiguration, ScriptedFailuresLeaveOutputsAsPreset)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data",
                             "--option", "aclCollection=true", "--option", "blockLevelBackup=1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "fail", "--app", "2:17", "isACLCollectionEnabled", "7"}));
    // With no status given, the scripted failure answers 1, as the getUseBlockLevelBackup check
    // below expects.
    ASSERT_EQ(0, home.Admin({"subclient", "fail", "--app", "2:17", "getUseBlockLevelBackup"}));
    ASSERT_EQ(0, home.Admin({"client", "fail", "--name", "c1", "getClientProperties"}));

    ApplicationId appId("2:17");
    Subclient* subclient = appId.getSubclient();
    ASSERT_NE(nullptr, subclient);
    // The stored option is true, so a flag that is still false after the call shows that the
    // failing query did not write its output.
    bool acl = false;
    EXPECT_EQ(7, subclient->isACLCollectionEnabled(acl));
    EXPECT_FALSE(acl);
    // The stored value is 1; 42 must survive the failure.
    uint64_t blockLevel = 42;
    EXPECT_EQ(1, subclient->getUseBlockLevelBackup(blockLevel));
    EXPECT_EQ(42u, blockLevel);
    ASSERT_NE(nullptr, appId.getClient());
    // getClientProperties returns a pointer and no status, so its failure can only appear as null.
    // The client itself is still found.
    EXPECT_EQ(nullptr, appId.getClient()->getClientProperties());

    // Status 0 removes the scripted failure again.
    ASSERT_EQ(0, home.Admin({"subclient", "fail", "--app", "2:17", "isACLCollectionEnabled", "0"}));
    // A fresh ApplicationId is used after the change, so the test does not depend on whether the
    // earlier object notices it.
    ApplicationId again("2:17");
    EXPECT_EQ(0, again.getSubclient()->isACLCollectionEnabled(acl));
    EXPECT_TRUE(acl);

    // An entity scripted to fail is null with the status as last error.
    ASSERT_EQ(0, home.Admin({"subclient", "fail", "--app", "2:17", "getSubclient", "1627"}));
    ApplicationId failing("2:17");
    EXPECT_EQ(nullptr, failing.getSubclient());
    EXPECT_EQ(1627u, failing.getLastError());
    // Only getSubclient was scripted to fail, so the client must still be reachable from the same
    // ApplicationId.
    EXPECT_NE(nullptr, failing.getClient());
}

TEST(ServicesConfiguration, MissingOrMalformedEntitiesAreNullNeverACrash)
{
    CServicesTestHome home;
    struct Case
    {
        const char* idText;
        uint32_t lastError;
    };
    // Only "2:99" is well formed, and it fails with 1168 because no such subclient exists. The
    // others are refused as text with 87: empty, not a number, one half missing, or a number too
    // large, as 99999999999 is above the 32-bit limit of 4294967295.
    const Case cases[] = {{"2:99", 1168}, {"", 87}, {"abc", 87}, {"2:", 87}, {":5", 87}, {"99999999999:1", 87}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.idText);
        ApplicationId appId(c.idText);
        EXPECT_NE(0, appId.getApplicationId()) << c.idText;
        // An odd preset, checked below, shows that a failed query leaves its output alone.
        uint64_t appType = 77;
        EXPECT_NE(0, appId.getAppType(appType)) << c.idText;
        EXPECT_EQ(77u, appType);
        EXPECT_EQ(nullptr, appId.getSubclient()) << c.idText;
        EXPECT_EQ(nullptr, appId.getClient()) << c.idText;
        EXPECT_EQ(nullptr, appId.getRealmset()) << c.idText;
        EXPECT_EQ(nullptr, appId.getInstance()) << c.idText;
        EXPECT_EQ(nullptr, appId.getBackupSet()) << c.idText;
        // Read after five lookups that returned null, so the error must still give the cause that
        // belongs to this id text.
        EXPECT_EQ(c.lastError, appId.getLastError()) << c.idText;
    }

    // A subclient whose client fixture is gone, and a malformed subclient fixture.
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:5", "--content", "/x"}));
    // Only the client's file is deleted. The subclient record stays and still names c1, so the
    // subclient is found while the client lookup ends with 1168.
    ASSERT_EQ(0, remove(CServerFixtures::ClientFile("c1").c_str()));
    ApplicationId orphan("2:5");
    EXPECT_NE(nullptr, orphan.getSubclient());
    EXPECT_EQ(nullptr, orphan.getClient());
    EXPECT_EQ(1168u, orphan.getLastError());

    // The JSON text breaks off before the value, so it cannot be parsed. For the ApplicationId
    // this counts as not found: status 1168 and a null subclient.
    CServicesTestHome::WriteFile(CServerFixtures::SubclientFile(2, 6), "{ \"appNumber\": ");
    ApplicationId broken("2:6");
    EXPECT_EQ(1168, broken.getApplicationId());
    EXPECT_EQ(nullptr, broken.getSubclient());

    // A bare value at the top level is no record: refused when loaded, so it is never written back.
    CServicesTestHome::WriteFile(CServerFixtures::SubclientFile(2, 7), "\"x\"");
    CServerFixtures::Record scalar;
    // Load itself tells the cases apart: a bare value is reported as invalid data, whereas the
    // missing client below gives kNotFound.
    CZuError scalarError = CServerFixtures::Load(CServerFixtures::SubclientFile(2, 7), scalar);
    EXPECT_TRUE(FXErrorUtil::IsWin32(scalarError, FXWin32::kInvalidData)) << scalarError.AsString();
    EXPECT_EQ(nullptr, ApplicationId("2:7").getSubclient());

    QDClient unknown("nobody");
    uint64_t id = 5;
    CZuError unknownError = unknown.getClientId(id);
    EXPECT_TRUE(FXErrorUtil::IsWin32(unknownError, FXWin32::kNotFound)) << unknownError.AsString();
    // The message has to name the client that was looked up, in brackets, so that a failure can be
    // traced to its fixture.
    EXPECT_NE(std::string::npos, unknownError.AsString().find("[nobody]")) << unknownError.AsString();
    EXPECT_EQ(5u, id);
    EXPECT_EQ(nullptr, unknown.getClientProperties());
}

// A stored value that cannot be converted gives status 13, the Win32 code for invalid data. It
// does not fall back to the default, as an absent option would.
TEST(ServicesConfiguration, ValuesOfTheWrongKindAreStatus13)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17"}));
    // skerro-admin refuses such values; a fixture written otherwise may still hold them.
    CServerFixtures::Record record;
    ASSERT_FALSE(CServerFixtures::Load(CServerFixtures::SubclientFile(2, 17), record).IsError());
    // Each value breaks its type in another way: "maybe" is no flag, 99999999999 exceeds the
    // 2147483647 that a 32-bit int can hold, and -3 is negative where the query answers an
    // unsigned number.
    record.put("options.aclCollection", "maybe");
    record.put("options.folderLevelThreadCount", "99999999999");
    record.put("options.snapEngine", "-3");
    ASSERT_FALSE(CServerFixtures::Save(CServerFixtures::SubclientFile(2, 17), record).IsError());
    ApplicationId appId("2:17");
    Subclient* subclient = appId.getSubclient();
    ASSERT_NE(nullptr, subclient);
    // This preset and the two below, 4 and 1, must be unchanged after the failed conversions.
    bool acl = true;
    EXPECT_EQ(13, subclient->isACLCollectionEnabled(acl));
    EXPECT_TRUE(acl);
    int threads = 4;
    EXPECT_EQ(13, subclient->getFolderLevelThreadCount(threads));
    EXPECT_EQ(4, threads);
    uint64_t engine = 1;
    EXPECT_EQ(13, subclient->getSnapEngineId(engine));
    EXPECT_EQ(1u, engine);
}

// The --kind value decides the class getSubclient creates, so callers can use dynamic_cast to
// learn which extra queries a subclient offers.
TEST(ServicesConfiguration, DistributedAndGpfsSubclients)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:20", "--kind", "gpfs", "--option",
                             "clusterType=3", "--option", "gpfsSnapshot=true", "--option",
                             "dataAccessNodesXml=<App_DataAccessNodes/>"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:21", "--kind", "distributed",
                             "--option", "clusterType=11"}));
    ApplicationId gpfs("2:20");
    auto* g = dynamic_cast<GPFSSubclient*>(gpfs.getSubclient());
    ASSERT_NE(nullptr, g);
    int type = 0;
    EXPECT_EQ(0, g->getClusterType(1, type));
    EXPECT_EQ(3, type);
    bool snap = false;
    EXPECT_EQ(0, g->getUseGPFSSnapShot(snap));
    EXPECT_TRUE(snap);
    std::string nodes;
    EXPECT_EQ(0, g->getDataAccessNodes(nodes));
    // The XML is handed back exactly as it was stored, as plain option text.
    EXPECT_EQ("<App_DataAccessNodes/>", nodes);

    ApplicationId gluster("2:21");
    auto* d = dynamic_cast<DistributedSubclient*>(gluster.getSubclient());
    ASSERT_NE(nullptr, d);
    // A distributed subclient offers the cluster type but is not a GPFSSubclient, so the cast to
    // the GPFS class has to fail.
    EXPECT_EQ(nullptr, dynamic_cast<GPFSSubclient*>(d));
    // type still holds 3 from the GPFS subclient, so 11 can only come from this call.
    EXPECT_EQ(0, d->getClusterType(1, type));
    EXPECT_EQ(11, type);

    int streams = 0;
    // No maxStreams option is stored yet, so the answer is the last argument, 4.
    EXPECT_EQ(0, AutoStreamHandler::GetMaxNumberOfStreams(d, streams, true, 4));
    EXPECT_EQ(4, streams);
    // A null subclient is refused with 87, and streams keeps the 4 from the call before.
    EXPECT_EQ(87, AutoStreamHandler::GetMaxNumberOfStreams(nullptr, streams, false, 0));
    EXPECT_EQ(4, streams);
    ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:21", "maxStreams=6"}));
    ApplicationId reread("2:21");
    EXPECT_EQ(0, AutoStreamHandler::GetMaxNumberOfStreams(reread.getSubclient(), streams, true, 4));
    // The stored maxStreams wins over the last argument and is not capped by it: with 6 stored and
    // 4 passed, the answer is 6.
    EXPECT_EQ(6, streams);
}

TEST(ServicesConfiguration, ClientQueriesAndServerRecord)
{
    CServicesTestHome home;
    // An explicit id is given so that the lookups by number below can use 12, and can use 13 as an
    // id that no client has.
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1", "--id", "12"}));
    ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "tidemarch=true", "baseVersion=Release 11 SP2",
                             "properties.openVMSProxyClientId=44", "properties.nutanixArrayId=3"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--option", "indexingV2=true"}));
    ApplicationId appId("2:17");
    QDClient* client = appId.getClient();
    ASSERT_NE(nullptr, client);
    // The presets are the reverse of the expected answers: tidemarch was set to true on the
    // client, while the workstation flag was not set and must come back false.
    bool tidemarch = false, laptop = true;
    EXPECT_FALSE(client->isTidemarchClient(tidemarch).IsError());
    EXPECT_FALSE(client->isPersonalWorkstationEnabled(laptop).IsError());
    EXPECT_TRUE(tidemarch);
    EXPECT_FALSE(laptop);
    ClientProperties* properties = client->getClientProperties();
    ASSERT_NE(nullptr, properties);
    int32_t proxy = -1;
    EXPECT_EQ(0, properties->getOpenVMSProxyClientId(proxy));
    EXPECT_EQ(44, proxy);
    // This getter returns the value itself rather than a status, unlike getOpenVMSProxyClientId
    // above.
    EXPECT_EQ(3u, properties->getNutanixArrayId());

    std::string version;
    // Finds the client by its number alone, without an ApplicationId. The version contains spaces
    // and must come back whole.
    EXPECT_EQ(0, WexBackup::getClientBaseVersion(12, version));
    EXPECT_EQ("Release 11 SP2", version);
    EXPECT_EQ(1168, WexBackup::getClientBaseVersion(13, version));

    bool v2 = false;
    EXPECT_EQ(0, shouldUseIndexingV2(2, 17, v2));
    EXPECT_TRUE(v2);
    // An unknown subclient is an error with status 1168, not a plain "no".
    EXPECT_EQ(1168, shouldUseIndexingV2(2, 18, v2));

    // Misc options, clean-up job types.
    App_MiscOptions misc;
    int a = -1, b = -1;
    std::string text = "preset";
    uint32_t realmset = 2;
    // The option is not defined yet, so the call fails and text keeps its preset.
    EXPECT_EQ(1168, misc.getMiscOption(5, 39, a, b, text, realmset));
    EXPECT_EQ("preset", text);
    ASSERT_EQ(0, home.Admin({"misc-option", "set", "--option", "39", "--value1", "1", "--text", "yes"}));
    EXPECT_EQ(0, misc.getMiscOption(5, 39, a, b, text, realmset));
    EXPECT_EQ(1, a);
    // Only --value1 was given. The second value turns from its preset -1 into 0, so a missing
    // value is written as zero and not left alone.
    EXPECT_EQ(0, b);
    EXPECT_EQ("yes", text);

    EXPECT_TRUE(CFSJobResultCleanup::IsScanJobTypeQualifiedForCleanup(5));
    EXPECT_FALSE(CFSJobResultCleanup::IsScanJobTypeQualifiedForCleanup(42));
    // The list given here replaces the built-in one and does not extend it: 42 begins to qualify
    // and 5 no longer does.
    ASSERT_EQ(0, home.Admin({"server", "job-types", "42"}));
    EXPECT_TRUE(CFSJobResultCleanup::IsScanJobTypeQualifiedForCleanup(42));
    EXPECT_FALSE(CFSJobResultCleanup::IsScanJobTypeQualifiedForCleanup(5));

    ClientApplicationList list;
    std::string nodes = "stale";
    EXPECT_EQ(0, list.getBackupConfigNodesXML("2:17", nodes));
    // The subclient exists but has no nodes, which is a success: the stale text is replaced by an
    // empty list element. Only the unknown 2:99 is an error.
    EXPECT_EQ("<App_BackupConfigurationNodes/>", nodes) << "no nodes defined: the empty node list";
    EXPECT_EQ(1168, list.getBackupConfigNodesXML("2:99", nodes));
}

// The loader hands content and exceptions to a callback one line at a time. What other subclients
// of the same client cover is added to the exceptions of the default subclient.
TEST(ServicesConfiguration, ContentLoaderDeliversContentAndOtherSubclientsAsExceptions)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c2"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--default", "--content", "/",
                             "--exception", "/tmp"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--name", "db", "--content",
                             "/var/db", "--exception", "/var/db/tmp"}));
    // This subclient belongs to another client. Its /other must not turn up among the exceptions
    // of 2:17, although both ids start with realmset 2.
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c2", "--app", "2:19", "--default", "--content", "/other"}));

    ApplicationId appId("2:17");
    FSSubclientConf loader;
    loader.setSCName("default");
    ASSERT_EQ(0, loader.load(&appId));
    CLineCollector content, exceptions;
    EXPECT_EQ(0, loader.dirnames(&content, "default"));
    EXPECT_EQ(std::vector<std::string>{"/"}, content.lines);
    EXPECT_EQ(0, loader.nodirs(&exceptions, "default"));
    // /tmp is the subclient's own exception; /var/db is the content of 2:18, which the default
    // subclient with content "/" would otherwise cover as well. The /var/db/tmp exception of 2:18
    // is not passed on.
    EXPECT_EQ((std::vector<std::string>{"/tmp", "/var/db"}), exceptions.lines);

    // Another subclient of the backup set protects its whole content: its exceptions are its own.
    ApplicationId dbId("2:18");
    FSSubclientConf dbLoader;
    ASSERT_EQ(0, dbLoader.load(&dbId));
    CLineCollector dbExceptions;
    EXPECT_EQ(0, dbLoader.nodirs(&dbExceptions, "db"));
    // The addition works one way only. If the default subclient's "/" were added here, it would
    // exclude everything that 2:18 is meant to cover.
    EXPECT_EQ(std::vector<std::string>{"/var/db/tmp"}, dbExceptions.lines);

    ApplicationId missing("2:77");
    FSSubclientConf notConfigured;
    // A failed load returns a negative number, and getErrCode gives a separate code for the cause,
    // 3 for a subclient that is not configured.
    EXPECT_LT(notConfigured.load(&missing), 0);
    EXPECT_EQ(3, notConfigured.getErrCode());
    // Without a successful load the loader has nothing to deliver, so the query must report an
    // error and not an empty content.
    EXPECT_NE(0, notConfigured.dirnames(&content, "x"));

    ASSERT_EQ(0, home.Admin({"subclient", "fail", "--app", "2:18", "load", "4"}));
    // The error code is scripted apart from the status: load returns the status 4 negated, as -4,
    // while getErrCode answers the 3 set here.
    ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:18", "loadErrCode=3"}));
    ApplicationId failing("2:18");
    FSSubclientConf failingLoader;
    EXPECT_EQ(-4, failingLoader.load(&failing));
    EXPECT_EQ(3, failingLoader.getErrCode());
}

TEST(ServicesConfiguration, UpdatesAreStoredAndDefaultSubclientFound)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--default", "--content", "/a"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--name", "other"}));
    {
        // The updating objects live in their own block and are gone before the reading starts, so
        // the values checked below must come from the stored record.
        ApplicationId appId("2:18");
        Subclient* subclient = appId.getSubclient();
        ASSERT_NE(nullptr, subclient);
        BackupContent add, remove;
        add.addToContent("/mnt/x");
        // The entries to add and to remove travel in one call; the empty second list means that
        // nothing is taken away.
        EXPECT_EQ(0, subclient->updateContent(SubclientConf::eFilterKind, add, remove));
        std::map<std::string, std::vector<std::string>> links{{"/data.d/x", {"/real/x", "/data.d/x"}}};
        EXPECT_EQ(0, subclient->updateSymbolicLinkAssociations(links));
        // An unknown kind is refused with 87, as it is for getFilters2.
        EXPECT_EQ(87, subclient->updateContent(9, add, remove));
    }
    ApplicationId appId("2:18");
    BackupContent filters;
    EXPECT_EQ(0, appId.getSubclient()->getFilters2(SubclientConf::eFilterKind, filters));
    EXPECT_EQ(std::vector<std::string>{"/mnt/x"}, Entries(filters));
    std::map<std::string, std::vector<std::string>> links;
    EXPECT_EQ(0, appId.getSubclient()->getSymbolicLinkContentAssociations(links));
    // Must end the test on failure: the [] lookup below would insert an empty entry for a missing
    // key. The paths of a link must also keep their order.
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ((std::vector<std::string>{"/real/x", "/data.d/x"}), links["/data.d/x"]);

    SubclientConf defaultConf;
    EXPECT_EQ(0, appId.getDefaultSubClient(defaultConf));
    // Asked through 2:18, the lookup has to arrive at 2:17, the subclient that was added with
    // --default.
    EXPECT_EQ(17u, defaultConf.getSubclientId());
    BackupContent content;
    EXPECT_EQ(0, defaultConf.getFiles(content));
    EXPECT_EQ(std::vector<std::string>{"/a"}, Entries(content));

    // An ApplicationId can also be built from numbers and names; the subclient name "other" has to
    // resolve to the id text "2:18".
    ApplicationId byNames(2, 1, 29, 1, "defaultBackupSet", "other");
    EXPECT_EQ("2:18", byNames.GetIdText());
    ClientApplicationList list;
    uint64_t backupSetId = 0;
    std::string backupSetName;
    EXPECT_EQ(0, list.getDefaultBackupSet(1, 29, 1, backupSetId, backupSetName));
    EXPECT_EQ("defaultBackupSet", backupSetName);
    std::vector<uint64_t> ids;
    std::vector<std::string> names;
    EXPECT_EQ(0, list.getSubclientList(ids, names, 29, 1));
    EXPECT_EQ((std::vector<std::string>{"default", "other"}), names);
}

// Follows a password from standard input through the stored fixture and back to clear text, then
// checks the refusals of decrypt and of the control host lookup.
TEST(ServicesConfiguration, PasswordEncodingAndControlHosts)
{
    CServicesTestHome home;
    // The password is read from the input text passed to Admin. Its closing newline is not part of
    // it, as the length of 11 below shows.
    ASSERT_EQ(0, home.Admin({"controlhost", "add", "--id", "3", "--user", "admin", "--url", "https://array:9440",
                             "--password-stdin"},
                            "s3cret pass\n"));
    const std::string stored = CServicesTestHome::ReadFile(CServerFixtures::ControlHostFile(3));
    // The stored file must not contain the password in readable form.
    EXPECT_EQ(std::string::npos, stored.find("s3cret"));

    QDMMSnapAPI api(2);
    SMControlHostInfo info;
    ASSERT_TRUE(api.getControlHostByControlHostId(3, info));
    EXPECT_EQ(3u, info.getControlHostId());
    EXPECT_EQ("admin", info.getSMHostUserName());
    EXPECT_EQ("https://array:9440", info.getSMArrayId());

    QDPassword password;
    char buffer[64];
    // length works in both directions: it goes in as the size of the buffer and comes back as the
    // length of the password, here 11 (6 + 1 + 4 characters).
    int length = sizeof(buffer);
    // decrypt returns nonzero for success, the reverse of the status queries elsewhere, where 0
    // means success.
    ASSERT_NE(0, password.decrypt(info.getSMHostPassword().c_str(), buffer, length));
    EXPECT_EQ("s3cret pass", std::string(buffer));
    EXPECT_EQ(11, length);

    // A buffer too small is refused without writing past it.
    char small[8];
    memset(small, 'x', sizeof(small));
    // The array has 8 bytes but decrypt is told 4, so small[4] is the first byte it may not touch.
    // A write past the stated size therefore changes an 'x' that the test can check without
    // leaving the array.
    int smallLength = 4;
    EXPECT_EQ(0, password.decrypt(info.getSMHostPassword().c_str(), small, smallLength));
    EXPECT_EQ(122u, password.getLastError());
    EXPECT_EQ('x', small[4]);
    int badLength = 64;
    // Text that was not produced by the encoding fails with 13, although the buffer is large
    // enough.
    EXPECT_EQ(0, password.decrypt("plain text", buffer, badLength));
    EXPECT_EQ(13u, password.getLastError());

    SMControlHostInfo none;
    EXPECT_FALSE(api.getControlHostByControlHostId(4, none));
    std::string text;
    // The lookup only returns false; the reason has to be fetched from the same api object
    // afterwards.
    EXPECT_EQ(1168, api.getErrCodeAndString(text));
    EXPECT_FALSE(text.empty());

    // A definition another account could have changed is refused, and said so: never "not found".
    ASSERT_EQ(0, chmod(CServerFixtures::ControlHostFile(3).c_str(), 0664));
    SMControlHostInfo refused;
    EXPECT_FALSE(api.getControlHostByControlHostId(3, refused));
    EXPECT_NE(1168, api.getErrCodeAndString(text));
    EXPECT_NE(std::string::npos, text.find("Control host 3 cannot be read: ")) << text;
    EXPECT_NE(std::string::npos, text.find("writable")) << text;
}

TEST(ServicesConfiguration, ErrorRulesServedPerClientAndAppType)
{
    CServicesTestHome home;
    const std::string rulesFile = home.Path() + "/rules.xml";
    CServicesTestHome::WriteFile(rulesFile, "<App_JobErrorDecisionRuleList/>");
    App_JobErrorControlManager manager;
    std::string rules = "stale";
    // No rules are stored yet. That is a success with empty rules, so the stale text has to be
    // cleared.
    EXPECT_EQ(0, manager.getJobErrorRules("<GenericEntity clientId=\"7\"/>", 29, rules));
    EXPECT_EQ("", rules);

    ASSERT_EQ(0, home.Admin({"rules", "set", "--client-id", "7", "--app-type", "29", "--file", rulesFile}));
    // The rules are found by client id and app type; the additional entityType attribute makes no
    // difference.
    EXPECT_EQ(0, manager.getJobErrorRules("<GenericEntity clientId=\"7\" entityType=\"3\"/>", 29, rules));
    EXPECT_EQ("<App_JobErrorDecisionRuleList/>", rules);
    // Client 8 has no rules of its own and must not receive those of client 7, which rules still
    // holds from the call before.
    EXPECT_EQ(0, manager.getJobErrorRules("<GenericEntity clientId=\"8\"/>", 29, rules));
    EXPECT_EQ("", rules);
    // The client id is also found in plain "client 7" wording, and in an attribute of a nested
    // element as in the next check.
    EXPECT_EQ(7u, App_JobErrorControlManager::ClientIdFromEntityText("client 7 type 3"));
    EXPECT_EQ(9u, App_JobErrorControlManager::ClientIdFromEntityText("<e><x clientId=\"9\"/></e>"));

    ASSERT_EQ(0, home.Admin({"server", "fail", "getJobErrorRules", "1359"}));
    rules = "kept";
    EXPECT_EQ(1359, manager.getJobErrorRules("<GenericEntity clientId=\"7\"/>", 29, rules));
    // On failure the rules stay as they were, which keeps an error distinct from a successful
    // answer with no rules.
    EXPECT_EQ("kept", rules);
}

TEST(ServicesConfiguration, AdminRefusesMalformedCommandsAndKeepsFixtures)
{
    CServicesTestHome home;
    ASSERT_EQ(0, home.Admin({"client", "add", "--name", "c1"}));
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/data"}));
    // A snapshot of the whole file, compared after all the refused commands to show that none of
    // them changed it.
    const std::string before = CServicesTestHome::ReadFile(CServerFixtures::SubclientFile(2, 17));
    // These commands are malformed in themselves and must end with exit code 2. Most use ids that
    // do not exist, so a duplicate id cannot be the reason for the refusal.
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"frobnicate"},
        {"subclient", "add", "--client", "c1"},
        {"subclient", "add", "--client", "c1", "--app", "2-17"},
        {"subclient", "add", "--client", "../evil", "--app", "2:30"},
        {"subclient", "add", "--client", "c1", "--app", "2:31", "--bogus", "x"},
        {"subclient", "add", "--client", "c1", "--app", "2:32", "--kind", "weird"},
        {"subclient", "add", "--client", "c1", "--app", "2:33", "--content"},
        {"subclient", "option", "--app", "2:17", "no-equals-sign"},
        {"subclient", "option", "--app", "2:17", "bad/key=1"},
        {"subclient", "edit", "--app", "2:17", "--add", "nolist", "x"},
        {"subclient", "edit", "--app", "2:17", "--set", "realmset=5"},
        {"client", "set", "--name", "c1", "name=other"},
        {"controlhost", "add", "--id", "0", "--user", "u", "--url", "x", "--password", "p"},
    };
    for (const auto& args : usage)
    {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_EQ(2, home.Admin(args)) << joined;
    }
    // Exit code 1 is for commands that are well formed but cannot be carried out: the subclient
    // already exists, the subclient is unknown, or the entry to remove is not in the list.
    EXPECT_EQ(1, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17"}));
    EXPECT_EQ(1, home.Admin({"subclient", "option", "--app", "2:99", "a=b"}));
    EXPECT_EQ(1, home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", "/absent"}));
    EXPECT_EQ(before, CServicesTestHome::ReadFile(CServerFixtures::SubclientFile(2, 17)));
    struct stat st;
    // If the client name "../evil" were used as part of a path, its file would land one folder up,
    // in the server directory. The stat must fail because nothing was created there.
    EXPECT_NE(0, stat((CAgentHome::ServerDirectory() + "/evil.json").c_str(), &st));

    EXPECT_EQ(0, home.Admin({"list"}));
    // The subclient was added without --name or --default, so its name is made from its number: 17
    // gives subclient17.
    EXPECT_NE(std::string::npos, home.AdminOut().find("subclient 2:17 client c1 name subclient17 content /data"));
    EXPECT_EQ(0, home.Admin({"show", "subclient", "2:17"}));
    EXPECT_NE(std::string::npos, home.AdminOut().find("\"/data\""));

    // Fixture files and folders are not writable by others.
    ASSERT_EQ(0, stat(CServerFixtures::SubclientFile(2, 17).c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & S_IWOTH);
    ASSERT_EQ(0, stat(CServerFixtures::SubclientFolder().c_str(), &st));
    EXPECT_EQ(0u, st.st_mode & S_IWOTH);
}

TEST(BackupContentTest, CopiesOwnTheirEntries)
{
    BackupContent original;
    original.addToContent("/data");
    original.addToContent("/home");
    BackupContent copy(original);
    **copy.begin() = "/changed";
    EXPECT_EQ((std::vector<std::string>{"/data", "/home"}), Entries(original));
    // The iterators yield pointers, so this compares addresses: the copy must hold string objects
    // of its own and not share those of the original.
    EXPECT_NE(*original.begin(), *copy.begin());

    original = copy;
    EXPECT_EQ((std::vector<std::string>{"/changed", "/home"}), Entries(original));
    // Self-assignment must keep both entries. An assignment that emptied its target before copying
    // would lose them here.
    original = original;
    EXPECT_EQ(2u, original.size());
    original.cleanUpContent();
    EXPECT_TRUE(original.empty());
    // The copy was the source of the assignment above, so emptying the original must leave its
    // entries in place.
    EXPECT_EQ((std::vector<std::string>{"/changed", "/home"}), Entries(copy));
}
