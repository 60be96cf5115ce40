// Control-host passwords through skerro-admin and skerro: never on a command line, stored sealed
// under a key that only the agent's account can read, and refused when that key is not so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/Config/QDPassword.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgramWithInput.h"
#include "unixjob/PermissionFixture.h"

namespace
{
const char kPassword[] = "pw-S3CRET-4242";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> AddControlHost(const std::string& id, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {SKERRO_ADMIN_PROGRAM, "controlhost", "add", "--id", id, "--user", "admin",
                                     "--url", "https://array"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// An agent home with subclient 2:17 of a Nutanix client whose control host is number 3: its scan
// decodes the control host's password before anything else.
class StoredSecrets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.DefineSubclient()) << m_home.Err();
        ASSERT_EQ(0, m_home.Admin({"client", "set", "--name", "c1", "properties.nutanixArrayId=3"})) << m_home.Err();
        CTempAgentHome::WriteFile(m_home.Home() + "/settings.ini", "[FileSystemAgent]\nnNutanixScan=1\n");
    }

    std::string ControlHostFile(const std::string& id = "3") const
    {
        return m_home.Home() + "/Server/controlhosts/" + id + ".json";
    }
    std::string KeyFile() const { return m_home.Home() + "/password.key"; }

    // skerro-admin controlhost add with the password on standard input; its exit code.
    int Store(const std::string& id, const std::string& input,
              const std::vector<std::string>& extra = {"--password-stdin"})
    {
        return RunProgramWithInput(AddControlHost(id, extra), input, m_out, m_err);
    }

    // The stored form of control host 3's password.
    std::string StoredPassword() const
    {
        const std::string text = CTempAgentHome::ReadFile(ControlHostFile());
        const size_t at = text.find("\"password\": \"");
        if (at == std::string::npos)
            return "";
        const size_t from = at + 13;
        return text.substr(from, text.find('"', from) - from);
    }

    // A scan of the Nutanix client; what skerro printed on standard error. Whether it read its
    // control host's password shows in that and in the log.
    std::string Scan(long long job)
    {
        m_home.Skerro({"-vm", "Instance001", "-j", std::to_string(job), "-jt", "token", "-cn", "c1", "-a", "2:17", "-f",
                       "1"});
        return m_home.Err();
    }
    bool ScanReadThePassword(long long job)
    {
        const std::string err = Scan(job);
        return !Contains(err, "Unable to decrypt") &&
               AcceptanceHome::AnyLineHas(m_home.JobLog(job), "RestAPIUser : [admin]");
    }

    AcceptanceHome m_home;
    std::string m_out;
    std::string m_err;
};

// Every way of putting the password on the command line is refused and stores nothing; so is a
// stray word (it may be the password), an empty line or nothing on standard input and more than
// one line there (the password is one line: a second is not dropped unseen), each a mistake of the
// command line (exit 2). No message repeats the password.
TEST_F(StoredSecrets, AdminRefusesAPasswordOnTheCommandLine)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> extra;
        std::string input;
        const char* says;
        int code = 0;  // when not 0, the exit code
    } cases[] = {
        {"--password <text>", {"--password", kPassword}, "",
         "give it on standard input with --password-stdin\nRun \"skerro-admin controlhost add --help\" for its options.\n"},
        {"--password=<text>", {std::string("--password=") + kPassword}, "",
         "give it on standard input with --password-stdin\nRun \"skerro-admin controlhost add --help\" for its options.\n"},
        {"both", {"--password-stdin", "--password", kPassword}, std::string(kPassword) + "\n",
         "give it on standard input with --password-stdin\nRun \"skerro-admin controlhost add --help\" for its options.\n"},
        {"a stray word", {"--password-stdin", kPassword}, "other\n", "give the password on standard input"},
        {"no input", {"--password-stdin"}, "",
         "skerro-admin: --password-stdin takes one line on standard input, and it holds no password: give the password", 2},
        {"an empty line", {"--password-stdin"}, "\n",
         "skerro-admin: --password-stdin takes one line on standard input, and it holds no password: give the password", 2},
        {"an empty line ending in a carriage return", {"--password-stdin"}, "\r\n", "it holds no password", 2},
        {"a second line", {"--password-stdin"}, std::string(kPassword) + "\nsecond\n",
         "skerro-admin: --password-stdin takes one line on standard input, and it holds more: give the password alone", 2},
        {"a second line without its line feed", {"--password-stdin"}, std::string(kPassword) + "\nsecond",
         "--password-stdin takes one line on standard input, and it holds more", 2},
        {"an empty second line", {"--password-stdin"}, std::string(kPassword) + "\n\n",
         "--password-stdin takes one line on standard input, and it holds more", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int code = Store("3", c.input, c.extra);
        EXPECT_NE(0, code) << m_err;
        if (c.code != 0)
        {
            EXPECT_EQ(c.code, code) << m_err;
            EXPECT_FALSE(CTempAgentHome::Exists(KeyFile()));
        }
        EXPECT_TRUE(Contains(m_err, c.says)) << m_err;
        EXPECT_FALSE(Contains(m_out + m_err, kPassword)) << m_err;
        EXPECT_FALSE(CTempAgentHome::Exists(ControlHostFile()));
    }
    // The control: the same command with the password on standard input stores it.
    ASSERT_EQ(0, Store("3", std::string(kPassword) + "\r\n")) << m_err;
    EXPECT_TRUE(CTempAgentHome::Exists(ControlHostFile()));
    EXPECT_TRUE(ScanReadThePassword(31)) << m_home.Err();
    AcceptanceHome::Outcome("--password, --password=, a stray word and an empty line are refused and store nothing; "
                            "--password-stdin stores the password");
}

// While skerro-admin runs, every user can read its command line (/proc/<pid>/cmdline): a password
// it stores was never there (read while it waits for its standard input).
TEST_F(StoredSecrets, ThePasswordNeverStandsOnTheCommandLine)
{
    const std::vector<std::vector<std::string>> ways = {{"--password-stdin"}, {"--password", kPassword}};
    for (size_t i = 0; i < ways.size(); ++i)
    {
        const std::string id = std::to_string(3 + i);
        SCOPED_TRACE(ways[i][0]);
        const std::vector<std::string> argv = AddControlHost(id, ways[i]);
        int in[2];
        ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = StartProgramWithInput(argv, in[0], devNull, devNull);
        close(in[0]);
        close(devNull);
        ASSERT_GT(pid, 0);
        // The program runs, and waits for its standard input if it reads it.
        const std::string cmdline = CTempAgentHome::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string line = std::string(kPassword) + "\n";
        signal(SIGPIPE, SIG_IGN);
        const bool written = write(in[1], line.data(), line.size()) == ssize_t(line.size());
        close(in[1]);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        const bool stored = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (stored)
        {
            std::string words;
            for (const std::string& word : argv)
                words += word + " ";
            EXPECT_FALSE(Contains(words, kPassword)) << "stored a password given on the command line";
            EXPECT_FALSE(Contains(cmdline, kPassword));
        }
        EXPECT_EQ(stored, CTempAgentHome::Exists(ControlHostFile(id)));
        if (ways[i][0] == "--password-stdin")
        {
            EXPECT_TRUE(written);
            EXPECT_TRUE(stored) << "the password on standard input is stored";
        }
    }
    AcceptanceHome::Outcome("the command line of skerro-admin, read while it waits for the password, never holds it");
}

// The stored password is neither the text nor the old encoding anyone can undo; it opens with the
// agent's key only (a key of its own for each agent home), and the key, 0600 and owned by the
// agent's account, is closed to every other user.
TEST_F(StoredSecrets, TheStoredPasswordIsSealedUnderARootOnlyKey)
{
    ASSERT_EQ(0, Store("3", std::string(kPassword) + "\n")) << m_err;
    const std::string stored = StoredPassword();
    ASSERT_FALSE(stored.empty()) << CTempAgentHome::ReadFile(ControlHostFile());
    EXPECT_FALSE(Contains(stored, kPassword));
    EXPECT_NE(QDPassword::Encrypt(kPassword), stored) << "stored in the form anyone can decode";
    struct stat key;
    ASSERT_EQ(0, lstat(KeyFile().c_str(), &key)) << "no password key was made";
    EXPECT_TRUE(S_ISREG(key.st_mode));
    EXPECT_EQ(0600u, key.st_mode & 07777);
    EXPECT_EQ(geteuid(), key.st_uid);
    // The same password again is stored differently: equal passwords do not show.
    ASSERT_EQ(0, Store("4", std::string(kPassword) + "\n")) << m_err;
    EXPECT_FALSE(Contains(CTempAgentHome::ReadFile(ControlHostFile("4")), stored));

    EXPECT_TRUE(ScanReadThePassword(41)) << m_home.Err();
    const std::string own = CTempAgentHome::ReadFile(KeyFile());
    // Another key (another agent home's) does not open it, nor does no key at all.
    ASSERT_EQ(0, unlink(KeyFile().c_str()));
    {
        CTempAgentHome other("secrets");
        ASSERT_EQ(0, RunProgramWithInput(AddControlHost("5", {"--password-stdin"}), "x\n", m_out, m_err)) << m_err;
        CTempAgentHome::WriteFile(KeyFile(), CTempAgentHome::ReadFile(other.Home() + "/password.key"));
    }
    ASSERT_EQ(0, chmod(KeyFile().c_str(), 0600));
    std::string err = Scan(42);
    EXPECT_TRUE(Contains(err, "due to error [13]")) << err;
    EXPECT_TRUE(Contains(err, "does not open under the password key")) << err;
    ASSERT_EQ(0, unlink(KeyFile().c_str()));
    err = Scan(43);
    EXPECT_TRUE(Contains(err, "due to error [5]")) << err;
    EXPECT_TRUE(Contains(err, "The password key [" + KeyFile() + "] is missing")) << err;
    EXPECT_FALSE(Contains(m_home.Out() + err, kPassword));

    // Another user cannot read the key even where the agent home lets them pass.
    CTempAgentHome::WriteFile(KeyFile(), own);
    ASSERT_EQ(0, chmod(KeyFile().c_str(), 0600));
    EXPECT_TRUE(ScanReadThePassword(44)) << m_home.Err();
    permission::SUser user;
    std::string reason;
    if (permission::TestUser(user, reason))
    {
        ASSERT_EQ(0, chmod(m_home.Base().c_str(), 0755));
        ASSERT_EQ(0, chmod(m_home.Home().c_str(), 0755));
        const std::string path = KeyFile();
        const int result = permission::InChild([&]() {
            if (!permission::BecomeUser(user))
                return 2;
            const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
            return fd < 0 && errno == EACCES ? 0 : 1;
        });
        EXPECT_EQ(0, result) << "the user " << permission::kTestUser << " could open the password key";
    }
    AcceptanceHome::Outcome("the stored password is sealed (not the text, not the old encoding); it opens with the "
                            "agent's own 0600 key only, which another user cannot read");
}

// A key that others could have read, or that is not the agent's own file, is refused with its name
// and the reason, by skerro-admin (nothing stored) and by the scan; it is never replaced.
TEST_F(StoredSecrets, AKeyOthersCouldUseIsRefused)
{
    const struct passwd* testUser = getpwnam(permission::kTestUser);
    struct Case
    {
        const char* name;
        mode_t mode;
        bool ownedByTestUser;
        bool link;
        const char* reason;
    } cases[] = {
        {"readable by others", 0644, false, false, "has mode 0644: group or others may use it"},
        {"readable by the group", 0640, false, false, "has mode 0640: group or others may use it"},
        {"owned by another user", 0600, true, false, "is owned by skerrotest"},
        {"a symbolic link", 0600, false, true, "symbolic link"},
    };
    ASSERT_EQ(0, Store("3", std::string(kPassword) + "\n")) << m_err;
    ASSERT_TRUE(ScanReadThePassword(51)) << "the control: the scan reads the password";
    const std::string key = CTempAgentHome::ReadFile(KeyFile());
    ASSERT_FALSE(key.empty());
    long long job = 52;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.ownedByTestUser && (geteuid() != 0 || !testUser))
            continue;
        if (c.link)
        {
            const std::string target = m_home.Base() + "/elsewhere.key";
            CTempAgentHome::WriteFile(target, key);
            ASSERT_EQ(0, chmod(target.c_str(), 0600));
            ASSERT_EQ(0, unlink(KeyFile().c_str()));
            ASSERT_EQ(0, symlink(target.c_str(), KeyFile().c_str()));
        }
        else
        {
            ASSERT_EQ(0, chmod(KeyFile().c_str(), c.mode));
            if (c.ownedByTestUser)
            {
                ASSERT_EQ(0, chown(KeyFile().c_str(), testUser->pw_uid, testUser->pw_gid));
            }
        }
        EXPECT_EQ(1, Store("4", "another\n")) << m_err;
        EXPECT_TRUE(Contains(m_err, "[" + KeyFile() + "]")) << m_err;
        EXPECT_TRUE(Contains(m_err, c.reason)) << m_err;
        EXPECT_FALSE(CTempAgentHome::Exists(ControlHostFile("4")));
        const std::string err = Scan(job++);
        EXPECT_TRUE(Contains(err, "Unable to decrypt encrypted password [<hidden>], due to error [5].")) << err;
        EXPECT_TRUE(Contains(err, c.reason)) << err;
        // The file is left as it was for the administrator (never replaced by a new key).
        if (!c.link)
        {
            EXPECT_EQ(key, CTempAgentHome::ReadFile(KeyFile()));
        }
        // Put right again for the next case.
        ASSERT_EQ(0, unlink(KeyFile().c_str()));
        CTempAgentHome::WriteFile(KeyFile(), key);
        ASSERT_EQ(0, chmod(KeyFile().c_str(), 0600));
        ASSERT_TRUE(ScanReadThePassword(job++)) << m_home.Err();
    }
    AcceptanceHome::Outcome("a password key with group or other permissions, of another owner, or a link is refused "
                            "by skerro-admin and the scan, naming it and the reason");
}
}  // namespace
