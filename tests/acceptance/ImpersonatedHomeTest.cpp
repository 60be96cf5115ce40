// A scan that checks its user's password and runs as that user gives the user nothing of the
// agent home: stopped in the middle of its walk, the user reads no file and lists no folder below
// the home, even those whose own mode is open to others (a certificate folder 0755 with a 0444
// certificate, a 0644 note), while the scan does walk the tree as that user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "AcceptanceHome.h"
#include "HeldScan.h"
#include "Platform/Config/QDPassword.h"

namespace
{
const char* const kUser = "skerrotest";

// The effective user id of a running process.
uid_t EffectiveUid(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 4, "Uid:") == 0)
        {
            std::istringstream ids(line.substr(4));
            uid_t real = 0, effective = 0;
            ids >> real >> effective;
            return effective;
        }
    return uid_t(-1);
}

// Which of the paths the user opens (files to read, folders to list), tried in a child that
// became the user for good; one line each.
std::string OpenedByUser(const passwd& user, const std::vector<std::string>& paths)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return "no pipe";
    fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close(report[0]);
        std::string opened;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user.pw_gid, user.pw_gid, user.pw_gid) != 0 ||
            ::setresuid(user.pw_uid, user.pw_uid, user.pw_uid) != 0)
            opened = "cannot become the user\n";
        for (const std::string& path : paths)
        {
            if (!opened.empty() && opened == "cannot become the user\n")
                break;
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0)
            {
                opened += path + "\n";
                ::close(fd);
            }
        }
        ssize_t ignored = ::write(report[1], opened.data(), opened.size());
        (void)ignored;
        _exit(0);
    }
    ::close(report[1]);
    std::string opened;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(report[0], buffer, sizeof(buffer))) > 0)
        opened.append(buffer, size_t(n));
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return child < 0 ? "no child" : opened;
}
}  // namespace

TEST(AcceptanceImpersonatedHome, TheUserReadsNothingOfTheHomeWhileTheScanWalks)
{
    const passwd* entry = ::getpwnam(kUser);
    if (::geteuid() != 0 || !entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kUser << "\" (scripts/test.sh creates it)";
    const passwd user = *entry;
    AcceptanceHome h;
    ASSERT_TRUE(h.DefineSubclient()) << h.Err();
    // The user reaches the tree (and the home's door) through the case's folder; one folder of
    // the tree only root may read.
    ASSERT_EQ(0, ::chmod(h.Base().c_str(), 0711));
    for (int folder = 0; folder < 4; ++folder)
    {
        const std::string path = h.Tree() + "/d" + std::to_string(folder);
        ASSERT_EQ(0, ::mkdir(path.c_str(), 0755));
        for (int file = 0; file < 100; ++file)
        {
            CTempAgentHome::WriteFile(path + "/file-with-a-longer-name-" + std::to_string(file), "x");
            ::chmod((path + "/file-with-a-longer-name-" + std::to_string(file)).c_str(), 0644);
        }
    }
    ASSERT_EQ(0, ::mkdir((h.Tree() + "/secret").c_str(), 0700));
    CTempAgentHome::WriteFile(h.Tree() + "/secret/hidden", "x");
    // What the home holds that its own modes open to others.
    ASSERT_EQ(0, ::mkdir((h.Home() + "/certificates").c_str(), 0755));
    CTempAgentHome::WriteFile(h.Home() + "/certificates/client.crt", "certificate");
    ASSERT_EQ(0, ::chmod((h.Home() + "/certificates/client.crt").c_str(), 0444));
    CTempAgentHome::WriteFile(h.Home() + "/notes", "notes");
    ASSERT_EQ(0, ::chmod((h.Home() + "/notes").c_str(), 0644));
    // Impersonation enforced; the subclient names the user and its password, which the job checks.
    const std::string password = QDPassword::Encrypt("secret");
    CTempAgentHome::WriteFile(h.Home() + "/settings.ini", "[GlobalParam]\nEnforceImpersonationForBackup=1\n");
    CTempAgentHome::WriteFile(h.Home() + "/Server/credentials.json", "{\"" + std::string(kUser) + "\":\"" + password + "\"}");
    // The subclient's record names them (skerro-admin has no option for them: the management
    // server's console sets them).
    const std::string record = h.Home() + "/Server/subclients/2_17.json";
    std::string text = CTempAgentHome::ReadFile(record);
    const size_t options = text.find("\"options\": {");
    ASSERT_NE(std::string::npos, options) << text;
    text.insert(options + 12, "\"impersonateUser\": \"" + std::string(kUser) + "\", \"impersonatePassword\": \"" +
                                  password + "\",");
    CTempAgentHome::WriteFile(record, text);

    CHeldScan scan(7151, "2:17", "Scanner loop - start");
    ASSERT_TRUE(scan.Held()) << scan.LogTail();
    // The control: the scan checked the password and walks as the user.
    EXPECT_NE(std::string::npos, scan.Log().find("verifying passwd for user [" + std::string(kUser) + "]"));
    EXPECT_EQ(user.pw_uid, EffectiveUid(scan.Pid()));

    // Every file and folder below the home, the home included, tried as the user.
    const std::set<std::string> paths = AcceptanceHome::TreePaths(h.Home());
    ASSERT_TRUE(paths.count(h.Home() + "/certificates/client.crt"));
    const std::string opened = OpenedByUser(user, std::vector<std::string>(paths.begin(), paths.end()));
    EXPECT_EQ("", opened);

    ASSERT_EQ(5, scan.Finish()) << scan.LogTail();
    const std::map<std::string, int> collected = h.CollectedPaths(1);
    EXPECT_EQ(1, collected.count(h.Tree() + "/d0/file-with-a-longer-name-0"));
    EXPECT_EQ(0, collected.count(h.Tree() + "/secret/hidden"));
    AcceptanceHome::Outcome("a scan that checked its user's password, stopped mid-walk as that user: the user opened none of " +
                            std::to_string(paths.size()) + " entries of the agent home");
}
