/*
 * Checks how a scan job decides which user to run as, and that the switch to that user and back
 * leaves the process as it was. Each test writes the settings and server files through Deploy,
 * puts a job type into the bag and then asks a CScanJobFileSystemUnix built on the fixture's job.
 * One test walks the decision alone through a table of cases, and the others call ImpersonateUser.
 * Tests that change the process identity do so in a forked child, because the rest of the run
 * needs root. The child reports by exit code.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Platform/Config/QDPassword.h"
#include "Platform/Services/QdProcess.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
// Option writes these ids in decimal, so the task file holds 1036300177 for this one.
const uint32_t kOptOnDemandImpersonate = 0x3DC4AF91;
const uint32_t kOptOnDemandUser = 0x4322B07D;
const uint32_t kOptOnDemandPassword = 0x646E91DE;
const uint32_t kOptUid = 120010;

// The unprivileged account the impersonation tests switch to; 0 when the system has none.
uid_t NobodyUid()
{
    // The entry lives in storage owned by the library, so only the uid is copied out. An account
    // with uid 0 would count as missing too.
    struct passwd* entry = getpwnam("nobody");
    return entry ? entry->pw_uid : 0;
}

// Builds one JSON member: id 120010 with value 65534 gives "120010":"65534". The value is not
// escaped, so a quote in it would break the file.
std::string Option(uint32_t id, const std::string& value)
{
    return "\"" + std::to_string(id) + "\":\"" + value + "\"";
}

// Runs the body in a forked child; the child's exit status is the body's result (0 = passed).
int InChild(const std::function<int()>& body)
{
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    // A failed fork or wait, or a child ended by a signal, gives -1, which no exit status can
    // equal. An exit status keeps only 8 bits, so the body has to return 0 to 255. Failed gtest
    // assertions in the child would not reach the parent, which is why bodies return numbers.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
}  // namespace

class ImpersonationTest : public FsJobTest
{
protected:
    // The bag the tests write to is reached through the options of the callback, so the command
    // line is parsed here, before a test body runs.
    void SetUp() override
    {
        ConnectJobManager();
        ASSERT_FALSE(Parse(Standard()).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
    }

    // Deployment parameter, subclient fixture (backup-set and option members), task options.
    void Deploy(const std::string& enforce, const std::string& backupSet, const std::string& options,
                const std::string& task, const std::string& fail = "")
    {
        CTempAgentHome::WriteFile(CAgentHome::SettingsFile(),
                                  "[GlobalParam]\nEnforceImpersonationForBackup=" + enforce + "\n");
        // The file names follow the command line of Standard(): -a 2:17 leads to 2_17.json, -cn
        // client1 to client1.json and job id 4711 to tasks/4711.json. The arguments are pasted in
        // as ready JSON members, and an empty string gives an empty object. A member of fail names
        // a server call and the error it answers with, such as getSubclient with 1168.
        ServerFile("subclients/2_17.json", "{\"realmset\":\"2\",\"appNumber\":\"17\",\"client\":\"client1\","
                                           "\"backupSet\":{" + backupSet + "},\"options\":{" + options +
                                               "},\"fail\":{" + fail + "}}");
        ServerFile("clients/client1.json", "{\"name\":\"client1\",\"id\":\"5\"}");
        ServerFile("tasks/" + std::to_string(kJobId) + ".json", "{\"options\":{" + task + "}}");
    }
};

// Calls GetImpersonationOption only, and so checks the chosen uid and the error without asking for
// the switch. It needs root because another user gets success and uid 0 before the job type
// matters, as the next test shows.
TEST_F(ImpersonationTest, DecisionEndsEveryPathWithItsOutcome)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the decision past the identity check needs root";
    const uid_t nobody = NobodyUid();
    if (nobody == 0)
        GTEST_SKIP() << "no account \"nobody\" to impersonate";
    const std::string uid = std::to_string(nobody);
    // The password on record is secret. The encrypted guess can be decoded but does not match, so
    // that row ends in 1326, while the undecodable junk stops earlier with 774.
    ServerFile("credentials.json", "{\"nobody\":\"" + QDPassword::Encrypt("secret") + "\"}");
    const std::string right = "\"impersonateUser\":\"nobody\",\"impersonatePassword\":\"" + QDPassword::Encrypt("secret") + "\"";
    const std::string wrong = "\"impersonateUser\":\"nobody\",\"impersonatePassword\":\"" + QDPassword::Encrypt("guess") + "\"";
    // The rows follow the decision from job type and enforcement through backup set and allowed
    // types to the source of the user: task uid, on-demand option or subclient. Only an
    // enforcement value of exactly 1 counts; 0, true and a blank before the 1 leave the job as it
    // is. A task uid may carry a suffix: if nobody is 65534, then 65534:100 selects 65534, but a
    // leading blank is refused.
    struct Case
    {
        const char* name;
        int jobType;  // 0: no "jobType" in the bag
        std::string enforce, backupSet, options, task, fail;
        const char* bagFlag;  // set true in the bag, or null
        uint32_t code;        // 0 = success
        std::string text;     // in the error, or in the log on success
        // The uid expected afterwards; 0 means no impersonation and is also required after an
        // error.
        uint32_t uid;
    } cases[] = {
        {"no job type", 0, "1", "", "", "", "", nullptr, 774, "could not get app type for the job", 0},
        {"type not concerned", 2, "1", "", "", "", "", nullptr, 0, "User impersonation doesn't apply to jobtype [2]", 0},
        {"not enforced", 3, "", "", "", Option(kOptUid, uid), "", nullptr, 0, "EnforceImpersonationForBackup []", 0},
        {"enforced by 0", 3, "0", "", "", Option(kOptUid, uid), "", nullptr, 0, "", 0},
        {"enforced by true", 3, "true", "", "", Option(kOptUid, uid), "", nullptr, 0, "", 0},
        {"blank before 1", 3, " \\x201", "", "", Option(kOptUid, uid), "", nullptr, 0, "", 0},
        {"no subclient", 3, "1", "", "", "", "\"getSubclient\":\"1168\"", nullptr, 774, "failed to get subclient or backupset", 0},
        {"default backup set", 12, "1", "\"default\":\"true\"", "", "", "", nullptr, 0, "impersonation is skipped for default backupset", 0},
        {"type not allowed", 12, "1", "", "", Option(kOptUid, uid), "", nullptr, 774, "Job is not allowed for impersonated user", 0},
        {"GPFS scan", 5, "1", "", "", Option(kOptUid, uid), "", "RegKey:GpfsScan", 774, "Job is not allowed for impersonated user", 0},
        {"scan optimisation", 3, "1", "", "", Option(kOptUid, uid), "", "DataClassification:Scanner", 774, "Job is not allowed for impersonated user", 0},
        {"Baremend", 8, "1", "", "\"baremend\":\"yes\"", Option(kOptUid, uid), "", nullptr, 774, "Job is not allowed for impersonated user", 0},
        {"task uid", 3, "1", "", "", Option(kOptUid, uid + ":100"), "", nullptr, 0, "User ID [" + uid + "] is set", uint32_t(nobody)},
        {"task uid missing", 3, "1", "", "", "", "", nullptr, 774, "error getting uid from command line", 0},
        // The task's own answer stays the cause: which option of which job is not set.
        {"task uid missing names the option", 3, "1", "", "", "", "", nullptr, 774,
         "Task option " + std::to_string(kOptUid) + " of job " + std::to_string(kJobId) + " is not set", 0},
        {"task uid empty", 32, "1", "", "", Option(kOptUid, ""), "", nullptr, 774, "error getting uid from command line", 0},
        {"task uid without digits", 3, "1", "", "", Option(kOptUid, "abc"), "", nullptr, 774, "uid [abc] given with the job is no non-root user", 0},
        {"task uid root", 3, "1", "", "", Option(kOptUid, "0"), "", nullptr, 774, "uid [0] given with the job is no non-root user", 0},
        {"task uid with a blank", 3, "1", "", "", Option(kOptUid, " " + uid), "", nullptr, 774, "is no non-root user", 0},
        {"task uid of nobody", 3, "1", "", "", Option(kOptUid, "3999999999"), "", nullptr, 774, "is no non-root user", 0},
        {"on demand without option", 8, "1", "\"onDemand\":\"true\"", "", "", "", nullptr, 774, "error getting OD impersonate user option", 0},
        {"on demand without user", 8, "1", "\"onDemand\":\"true\"", "", Option(kOptOnDemandImpersonate, "1"), "", nullptr, 774, "error getting user name or is empty", 0},
        {"on demand without password", 8, "1", "\"onDemand\":\"true\"", "", Option(kOptOnDemandImpersonate, "1") + "," + Option(kOptOnDemandUser, "nobody"), "", nullptr, 774, "error getting password for impersonation", 0},
        {"on demand user", 8, "1", "\"onDemand\":\"true\"", "", Option(kOptOnDemandImpersonate, "1") + "," + Option(kOptOnDemandUser, "nobody") + "," + Option(kOptOnDemandPassword, QDPassword::Encrypt("secret")), "", nullptr, 0, "verifying passwd for user [nobody]", uint32_t(nobody)},
        {"on demand, no user given: task uid", 8, "1", "\"onDemand\":\"true\"", "", Option(kOptOnDemandImpersonate, "0") + "," + Option(kOptUid, uid), "", nullptr, 0, "impersonate user from OD [0]", uint32_t(nobody)},
        {"subclient user unreadable", 3, "1", "", right, "", "\"getImpersonationUser\":\"5\"", nullptr, 774, "Failed to get user name for impersonation", 0},
        {"subclient password unreadable", 3, "1", "", right, "", "\"getImpersonationPassword\":\"5\"", nullptr, 774, "Failed to get user password for impersonation", 0},
        {"subclient user", 3, "1", "", right, "", "", nullptr, 0, "verifying passwd for user [nobody]", uint32_t(nobody)},
        {"undecodable password", 3, "1", "", "\"impersonateUser\":\"nobody\",\"impersonatePassword\":\"junk\"", "", "", nullptr, 774, "failed to decrypt password for impersonation", 0},
        {"unknown user", 3, "1", "", "\"impersonateUser\":\"no_such_user_x9\",\"impersonatePassword\":\"" + QDPassword::Encrypt("secret") + "\"", "", "", nullptr, 1627, "user [no_such_user_x9] doesn't exist", 0},
        {"wrong password", 3, "1", "", wrong, "", "", nullptr, 1326, "Couldn't validate user's password", 0},
    };
    // The rows share one job, bag and journal, so state left by one row has to be overwritten by
    // the next. The journal is not cleared, and the count after the loop covers the whole table: a
    // new row with a failed verification raises it.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Deploy(c.enforce, c.backupSet, c.options, c.task, c.fail);
        // The type of the previous row must go, or the row without a job type would find one.
        if (Bag()->Exists("jobType"))
        {
            ASSERT_FALSE(Bag()->Remove("jobType").IsError());
        }
        if (c.jobType != 0)
            Bag()->Write("jobType", uint32_t(c.jobType));
        // Both flags are written for each row, so the true set for the GPFS row is false again in
        // the row after it.
        for (const char* key : {"RegKey:GpfsScan", "DataClassification:Scanner"})
            Bag()->Write(key, c.bagFlag && std::string(c.bagFlag) == key);
        log.Clear();
        // A new object per row, so a uid chosen in one row cannot show up in the next.
        CScanJobFileSystemUnix half(job.get());
        CZuError error = half.GetImpersonationOption();
        if (c.code == 0)
        {
            EXPECT_FALSE(error.IsError()) << error.AsString();
            if (!c.text.empty())
            {
                // The text may have been logged under any of these four numbers; the row fixes the
                // message, not its level.
                EXPECT_TRUE(log.HasPart(0, c.text) || log.HasPart(3, c.text) ||
                            log.HasPart(4, c.text) || log.HasPart(5, c.text));
            }
        }
        else
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.code)) << error.AsString();
            EXPECT_NE(std::string::npos, error.AsString().find(c.text)) << error.AsString();
        }
        EXPECT_EQ(c.uid, half.GetImpersonateUid());
    }
    // Each failed verification (unknown user, wrong password) tells the job manager why.
    EXPECT_EQ(2u, JournalCount("setPendingCause 0x4800002f")) << testing::PrintToString(JournalLines());
}

// Both types would give a visible result if the identity check were missing: with this deployment,
// type 3 selects nobody and type 12 is refused with 774. Success with uid 0 for both shows that
// the check comes first. The files are written before the fork, while the process is still root.
TEST_F(ImpersonationTest, ProcessThatIsNotRootNeverImpersonates)
{
    if (geteuid() != 0 || NobodyUid() == 0)
        GTEST_SKIP() << "needs root and the account \"nobody\" to run a child as another user";
    Deploy("1", "", "", Option(kOptUid, std::to_string(NobodyUid())));
    const uid_t nobody = NobodyUid();
    const int result = InChild([&]() {
        // Only the effective id changes here; the real id stays root, so a check of the real id
        // would not pass this test. Exit code 10 means the switch failed, and 3 or 12 names the
        // job type that went wrong.
        if (seteuid(nobody) != 0)
            return 10;
        for (int type : {3, 12})
        {
            Bag()->Write("jobType", uint32_t(type));
            CScanJobFileSystemUnix half(job.get());
            if (half.ImpersonateUser().IsError() || half.GetImpersonateUid() != 0)
                return type;
        }
        return 0;
    });
    EXPECT_EQ(0, result);
}

// Each step in the child has its own exit code, so the failing one can be told from the number.
// The access check on the settings file asks with AT_EACCESS because the real id is still root,
// and a check by real id would succeed.
TEST_F(ImpersonationTest, ScanRunsAsTheUserAndCleanupRestoresRoot)
{
    if (geteuid() != 0 || NobodyUid() == 0)
        GTEST_SKIP() << "needs root and the account \"nobody\" to switch identity in a child";
    const uid_t nobody = NobodyUid();
    Deploy("1", "", "", Option(kOptUid, std::to_string(nobody)));
    Bag()->Write("jobType", uint32_t(3));
    const int result = InChild([&]() {
        std::vector<gid_t> before(getgroups(0, nullptr));
        getgroups(before.size(), before.data());
        // The mask can be read only by setting it, so it is changed for a moment and put back.
        const mode_t mask = umask(022);
        umask(mask);
        CScanJobFileSystemUnix own(job.get());
        CScanJobFileSystemUnix* half = &own;
        if (half->ImpersonateUser().IsError())
            return 1;
        uid_t r, e, s;
        gid_t gr, ge, gs;
        getresuid(&r, &e, &s);
        getresgid(&gr, &ge, &gs);
        // The user is the effective id; root stays real and saved id, so the user can neither
        // signal nor trace the process, which is not dumpable.
        if (r != 0 || e != nobody || s != 0 || prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            return 2;
        // The group follows the same pattern as the user: only the effective id leaves root. A
        // nobody account whose primary group is 0 would fail here.
        if (gr != 0 || ge == 0 || gs != 0)
            return 3;
        // A program started now, even a shell, has the user's ids alone and cannot return to root.
        std::string out, err;
        if (QdProcess::system("id -ru; id -u; id -rg", out, err) != 0 ||
            out != FXErrorUtil::Format("%u\n%u\n%u\n", unsigned(nobody), unsigned(nobody), unsigned(ge)))
        {
            // The parent sees only the number 10, so the ids that were found are printed here.
            fprintf(stderr, "ids of a started program: %s%s\n", out.c_str(), err.c_str());
            return 10;
        }
        // The chosen uid must also be in the bag, where other code of the job can read it.
        uint32_t stored = 0;
        if (Bag()->Read("ImpersonateUID", stored).IsError() || stored != nobody)
            return 4;
        // What only root may read is out of reach now.
        if (faccessat(AT_FDCWD, CAgentHome::SettingsFile().c_str(), R_OK, AT_EACCESS) == 0)
            return 5;
        // The second call has nothing left to undo and must still succeed, so cleanup may run
        // twice.
        if (half->RevertImpersonation().IsError() || half->RevertImpersonation().IsError())
            return 6;
        getresuid(&r, &e, &s);
        getresgid(&gr, &ge, &gs);
        if (r != 0 || e != 0 || s != 0 || gr != 0 || ge != 0 || gs != 0)
            return 7;
        std::vector<gid_t> after(getgroups(0, nullptr));
        getgroups(after.size(), after.data());
        // The order of supplementary groups carries no meaning, so both lists are sorted before
        // they are compared.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        if (before != after)
            return 8;
        // Setting the mask returns the current one, which shows whether impersonation and its
        // reversal left it unchanged.
        const mode_t now = umask(mask);
        return now == mask ? 0 : 9;
    });
    EXPECT_EQ(0, result);
}

// Runs without a child because no switch is expected. The uid fits in 32 bits, so it is refused
// for having no account and not for overflowing.
TEST_F(ImpersonationTest, UnknownTaskUserFailsBeforeAnySwitch)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // A uid without a user-database entry never reaches the switch.
    Deploy("1", "", "", Option(kOptUid, "3999999998"));
    // The type has to be one that impersonation applies to; with type 2 the decision would end in
    // success before the uid is read.
    Bag()->Write("jobType", uint32_t(3));
    CScanJobFileSystemUnix half(job.get());
    CZuError error = half.ImpersonateUser();
    EXPECT_TRUE(error.IsError());
    // Both ids are checked, since a switch of the effective id alone would leave getuid at 0.
    EXPECT_EQ(0u, geteuid());
    EXPECT_EQ(0u, getuid());
}
