// skerro-admin previous-snapshot writes what the index answers a SnapDiff catalog about the
// snapshots earlier catalogs used: the browse script of the catalog job, read back by the index
// browse client as the catalog reads it, with the array path the storage array gives the content.
// Mistakes are refused with the value named and no script written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>

#include "CServicesTestHome.h"
#include "Platform/Index/IdxBrowseClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "AdminRefusedCase.h"

namespace
{
// Runs the previous-snapshot command in a home prepared with one client, one subclient, one filer
// volume and two snapshots, then checks either the script left for catalog job 8003 or the
// refusal. SetUp builds that state anew for each test, and the parameterised suite inherits it, so
// every refusal row starts where a correct command would work. On the accepted path the command
// writes the script and IdxBrowseClient answers from it while the current job id is 8003. On the
// refused path a table supplies the arguments, the exit code and the expected message.
class AdminPreviousSnapshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_data = m_home.Path() + "/data";
        ASSERT_EQ(0, ::mkdir(m_data.c_str(), 0755));
        CServicesTestHome::WriteFile(m_data + "/f", "f\n");
        // The index answers about content paths: the catalog's subclient walks the data (and a
        // path no file system of the array holds).
        ASSERT_EQ(0, m_home.Admin({"client", "add", "--name", "c1"})) << m_home.AdminErr();
        // Two content paths keep two refusals apart: /elsewhere is content but gets no filer, so
        // it fails with exit 1, while /other is not content at all and fails with exit 2.
        ASSERT_EQ(0, m_home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_data, "--content",
                                   "/elsewhere"}))
            << m_home.AdminErr();
        // Ties the data directory to /vol/vol1, the array path that must come back as volumePath
        // in the browse response.
        ASSERT_EQ(0, m_home.Admin({"filer", "add", "--array", "fas1", "--name", "vol1", "--source", m_data, "--path", "/vol/vol1"}))
            << m_home.AdminErr();
        // Both ids lie below 8003 because a snapshot job must have run before the catalog job. No
        // snapshot is taken for 7999, which the table relies on.
        for (const char* job : {"8001", "8002"})
            ASSERT_EQ(0, m_home.Admin({"snapshot", "take", "--job", job, "--source", m_data})) << m_home.AdminErr();
    }

    CServicesTestHome m_home;
    std::string m_data;
};

TEST_F(AdminPreviousSnapshot, TheBrowseOfTheCatalogJobNamesTheSnapshots)
{
    ASSERT_EQ(0, m_home.Admin({"previous-snapshot", "--job", "8003", "--snapshot-job", "8001", "--incremental-snapshot-job", "8002",
                               "--path", m_data}))
        << m_home.AdminErr();
    struct stat status = {};
    ASSERT_EQ(0, ::stat(IdxBrowseClient::ScriptFile(8003).c_str(), &status));
    // The mask 0027 covers group write and all access for others: a mode of 0640 passes, while
    // 0644 leaves 0004 and fails.
    EXPECT_EQ(0u, status.st_mode & 0027) << std::oct << status.st_mode;

    // The catalog's question: a browse of the content path, as job 8003.
    CJobJournal::SetCurrentJobId(8003);
    databrowse::BrowseRequest request;
    ASSERT_EQ(0, request.setint64(1, 0));
    CNMessageBasePtr browsePath = request.addlistobject(4);
    ASSERT_TRUE(browsePath);
    ASSERT_EQ(0, browsePath->setstring(1, m_data));
    IdxBrowseClient client;
    // The results of Initialize and Browse are kept and asserted only after the job id is back at
    // 0, since a failing ASSERT returns at once and would leave 8003 set for later tests.
    const int initialized = client.Initialize(request, nullptr, 2000, nullptr, nullptr);
    databrowse::BrowseResponseList list;
    const int browsed = client.Browse(nullptr, list);
    CJobJournal::SetCurrentJobId(0);
    ASSERT_EQ(0, initialized);
    ASSERT_EQ(0, browsed);
    std::vector<std::string> names;
    // Responses without an object in field 9 are skipped, so only those carrying a result add
    // names.
    for (const CNMessageBasePtr& response : list.getlistobject(1))
        if (CNMessageBasePtr result = response->getobject(9))
            for (const CNMessageBasePtr& item : result->getlistobject(6))
            {
                std::string name;
                EXPECT_EQ(0, item->getstring(9, name));
                names.push_back(name);
            }
    // Comparing whole vectors also fails on a duplicate or an extra item, not just on a missing
    // path.
    EXPECT_EQ(std::vector<std::string>{m_data}, names);
    EXPECT_NE(std::string::npos, m_home.AdminOut().find("the index names snapshot sd_8001 (full) and sd_8002 (incremental) "))
        << m_home.AdminOut();
    std::string text;
    ASSERT_EQ(0, list.serialize(text));
    for (const char* part : {"prevFullSnap=\"sd_8001\"", "prevIncrSnap=\"sd_8002\"", "volumePath=\"/vol/vol1\""})
        EXPECT_NE(std::string::npos, text.find(part)) << text;
}

typedef AdminRefusedCase RefusedCase;

class AdminPreviousSnapshotRefuses : public AdminPreviousSnapshot, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(AdminPreviousSnapshotRefuses, NamesTheMistakeAndWritesNoScript)
{
    const RefusedCase& c = GetParam();
    std::vector<std::string> arguments = {"previous-snapshot"};
    // The table is built before any fixture exists, so DATA stands in for the temporary directory
    // and is replaced here; other arguments, such as the relative "data", pass through unchanged.
    for (const std::string& argument : c.arguments)
        arguments.push_back(argument == "DATA" ? m_data : argument == "DATA/./x" ? m_data + "/./x" : argument);
    EXPECT_EQ(c.exitCode, m_home.Admin(arguments));
    EXPECT_NE(std::string::npos, m_home.AdminErr().find(c.told)) << m_home.AdminErr();
    EXPECT_FALSE(CServicesTestHome::Exists(IdxBrowseClient::ScriptFile(8003)));
}

// Exit 2 marks a wrong command line, exit 1 a well-formed request that the recorded state cannot
// satisfy. The hexadecimal row uses 0x1F43 because it equals 8003: if it were accepted, the script
// checked for above would appear. The later-job row uses 8003 for both ids, the boundary case of
// "before".
const RefusedCase kRefused[] = {
    {"NoPath", {"--job", "8003", "--snapshot-job", "8001"}, 2, "skerro-admin: previous-snapshot needs --path\n"},
    {"NoSnapshotJob", {"--job", "8003", "--path", "DATA"}, 2, "skerro-admin: previous-snapshot needs --snapshot-job\n"},
    {"UnknownOption", {"--job", "8003", "--snapshot-job", "8001", "--path", "DATA", "--volume", "/vol/x"}, 2,
     "unknown option --volume"},
    {"JobTwice", {"--job", "8003", "--job", "8004", "--snapshot-job", "8001", "--path", "DATA"}, 2, "option --job of previous-snapshot is given twice"},
    {"JobNotANumber", {"--job", "80x3", "--snapshot-job", "8001", "--path", "DATA"}, 2,
     "--job of previous-snapshot takes a job id"},
    {"JobZero", {"--job", "8003", "--snapshot-job", "0", "--path", "DATA"}, 2,
     "--snapshot-job of previous-snapshot takes a job id, a positive number without leading zeros, not [0]"},
    {"JobInHexadecimal", {"--job", "0x1F43", "--snapshot-job", "8001", "--path", "DATA"}, 2, "not [0x1F43]"},
    {"SnapshotOfALaterJob", {"--job", "8003", "--snapshot-job", "8003", "--path", "DATA"}, 2, "--snapshot-job 8003 must be a job that ran before catalog job 8003"},
    {"RelativePath", {"--job", "8003", "--snapshot-job", "8001", "--path", "data"}, 2, "absolute content path"},
    {"PathNotCanonical", {"--job", "8003", "--snapshot-job", "8001", "--path", "DATA/./x"}, 2, "not in canonical form"},
    {"PathTwice", {"--job", "8003", "--snapshot-job", "8001", "--path", "DATA", "--path", "DATA"}, 2, "more than once"},
    {"PathOfNoFileSystem", {"--job", "8003", "--snapshot-job", "8001", "--path", "/elsewhere"}, 1,
     "no file system of the storage array holds [/elsewhere]"},
    {"PathNotContent", {"--job", "8003", "--snapshot-job", "8001", "--path", "/other"}, 2,
     "--path [/other] is not a content path of a subclient (the content paths: "},
    {"SnapshotNotTaken", {"--job", "8003", "--snapshot-job", "7999", "--path", "DATA"}, 1, "snapshot job 7999 took no snapshot"},
};

INSTANTIATE_TEST_SUITE_P(Admin, AdminPreviousSnapshotRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// One snapshot for both kinds of catalog is named once.
TEST_F(AdminPreviousSnapshot, OneSnapshotForBothCatalogsIsNamedOnce)
{
    ASSERT_EQ(0, m_home.Admin({"previous-snapshot", "--job", "8003", "--snapshot-job", "8001", "--path", m_data}))
        << m_home.AdminErr();
    // A position of 0 means the output must begin with this message. With no incremental job
    // given, sd_8001 serves for both kinds.
    EXPECT_EQ(0u, m_home.AdminOut().find("the index names snapshot sd_8001 (full and incremental) to catalog job 8003 (in "))
        << m_home.AdminOut();
}
}  // namespace
