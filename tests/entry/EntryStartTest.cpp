// The start of a phase: refusals before the job-manager client exists, and registration.
#include "EntryFixture.h"

#include <ostream>

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CJobScript.h"
#include "Scan/CFileScan.h"

namespace entry
{
namespace
{
// Rows of kRefusals fill these fields by position, so a field added in the middle shifts the
// values after it.
struct RefusalCase
{
    const char* name;
    const char* commandLine;
    std::vector<std::string> admin;  // extra management-server fixture
    // With 0 the code is not compared, and the row rests on its text alone.
    uint32_t win32;                  // 0: not a Win32 error
    const char* text;                // the end of the error's text (output format 2)
    bool checkedIn;                  // the process registered before the refusal
};

// googletest finds this by argument-dependent lookup, so it stays in the namespace of RefusalCase;
// without it a failed case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntryRefusalTest : public EntryFixture, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(EntryRefusalTest, ReturnsTheErrorAndTellsTheJobManagerNothing)
{
    const RefusalCase& c = GetParam();
    if (!c.admin.empty())
    {
        ASSERT_EQ(0, Admin(c.admin));
    }
    PhaseResult result = RunPhase("", c.commandLine);
    ASSERT_TRUE(result.error.IsError());
    if (c.win32 != 0)
    {
        EXPECT_TRUE(FXErrorUtil::IsWin32(result.error, c.win32)) << result.error.AsString();
    }
    const std::string text = result.error.AsString(eErrorOutputText);
    const std::string expected = c.text;
    // Only the end is compared, so words ahead of it may differ. The size test comes first because
    // the unsigned subtraction would wrap for a text shorter than expected, and compare would then
    // throw.
    EXPECT_TRUE(text.size() >= expected.size() && text.compare(text.size() - expected.size(), expected.size(), expected) == 0)
        << text;
    if (c.checkedIn)
    {
        // The whole journal is compared: nothing may follow the check-in, not even the creation of
        // the client.
        EXPECT_EQ(std::vector<std::string>{"uxsvc_checkin \"skerro_4711\""}, result.journal);
    }
    else
    {
        EXPECT_TRUE(result.journal.empty());
    }
    EXPECT_EQ(0, result.factory->GetRunCount());
}

// Each row upsets one thing, in the command line or on the management server. The first five are
// refused before the check-in, the last three after it, so a row's last value also fixes the order
// of the checks at the start.
const RefusalCase kRefusals[] = {
    {"MissingInstance", "-j 4711 -jt tok -cn c1 -a 2:17 -f 2", {}, 1168, "GetOption failed, Option=vm", false},
    {"UnknownApplication", "-vm inst1 -j 4711 -jt tok -cn c1 -a 2:99 -f 2", {}, 87,
     "Subclient [2:99] is not defined: the kind of scan cannot be chosen", false},
    {"TypeNotInThisScanMode", kCommandLine, {"subclient", "edit", "--app", "2:17", "--set", "backupSet.dedicated=true"},
     1630, "Scan job [BackupSetJob] not supported in scan mode V2, yet", false},
    {"IndexV1", kCommandLine, {"subclient", "option", "--app", "2:17", "indexingV2=false"}, 1630,
     "IndexV2 is not enabled, scan will fallback to old method, ScanJobType=[FileSystem]", false},
    {"MissingJobId", "-vm inst1 -jt tok -cn c1 -a 2:17 -f 2", {}, 0, "GetJobId failed", false},
    {"MissingToken", "-vm inst1 -j 4711 -cn c1 -a 2:17 -f 2", {}, 1168, "GetOption failed, Option=jt", true},
    {"MissingClient", "-vm inst1 -j 4711 -jt tok -a 2:17 -f 2", {}, 1168, "GetOption failed, Option=cn", true},
    {"ServerNameUnavailable", kCommandLine, {"server", "fail", "GetServerName", "5"}, 0, "Cannot get the management server's name", true},
};

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, EntryRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// No job-manager client: an error of its own that says why, not the out-of-memory code.
TEST_F(EntryFixture, UnreachableJobManagerIsItsOwnError)
{
    struct Case
    {
        const char* commandLine;
        const char* scripted;  // createInstance failure text, or null
        const char* text;
    } cases[] = {
        {kCommandLine, "9 no route to host", "no route to host: The job manager of job 4711 cannot be called"},
        {"-vm inst1 -j 0 -jt tok -cn c1 -a 2:17 -f 2", nullptr,
         "job id 0 names no job of the job manager: The job manager of job 0 cannot be called"},
    };
    for (const Case& c : cases)
    {
        CJobScript::Clear(kJobId);
        if (c.scripted)
        {
            // Only whether scripted is null counts; the code and words are given here again as
            // literals, so they and the row's string change together.
            ASSERT_FALSE(CJobScript::ScriptFailure(kJobId, "createInstance", 9, "no route to host").IsError());
        }
        PhaseResult result = RunPhase("", c.commandLine);
        EXPECT_TRUE(FXErrorUtil::IsWin32(result.error, CFileScan::kJobManagerUnreachable)) << result.error.AsString();
        // Here the full text is compared, with the cause ahead of the line that names the job.
        EXPECT_EQ(c.text, result.error.AsString(eErrorOutputText));
        EXPECT_EQ(0, result.factory->GetRunCount());
    }
}

TEST_F(EntryFixture, RegistersTheProcessAndCreatesTheClientWithTheFixedArguments)
{
    PhaseResult result = RunPhase(Fixed(""));
    ASSERT_FALSE(result.error.IsError()) << result.error.AsString();
    // Stops the test before the indexing below when the journal is too short. Entries after the
    // second are not checked.
    ASSERT_GE(result.journal.size(), 2u);
    EXPECT_EQ("uxsvc_checkin \"skerro_4711\"", result.journal[0]);
    EXPECT_EQ("createInstance \"keyhub\" 4711 0 4 0 \"*\"", result.journal[1]);
}
}  // namespace
}  // namespace entry
