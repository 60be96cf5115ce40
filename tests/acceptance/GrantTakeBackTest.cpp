// An impersonated scan killed while its grants are open, through the product programs: the user
// ("skerrotest") uses what it was given while the scan lies dead, and the next scan takes all of
// it back before it reads the agent's folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "AcceptanceHome.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Services/CGrantJournal.h"
#include "Platform/Services/CPosixAcl.h"
#include "Platform/Services/CUserAccessGrants.h"
#include "Scan/CSubclientScanLock.h"

namespace
{
const char* const kTestUser = "skerrotest";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every entry below root whose access list names the user (links are not followed).
std::vector<std::string> EntriesGrantedTo(const std::string& root, uid_t uid)
{
    static thread_local std::vector<std::string>* s_found = nullptr;
    static thread_local uid_t s_uid = 0;
    std::vector<std::string> found;
    s_found = &found;
    s_uid = uid;
    ::nftw(root.c_str(),
           [](const char* path, const struct stat* st, int, FTW*) {
               char value[4096];
               const ssize_t size = S_ISLNK(st->st_mode) ? -1 : ::lgetxattr(path, CPosixAcl::kAccessAttribute, value, sizeof(value));
               CPosixAcl::Entries entries;
               if (size > 0 && CPosixAcl::Decode(std::string(value, size_t(size)), entries))
                   for (const CPosixAcl::SEntry& entry : entries)
                       if (entry.tag == CPosixAcl::eUser && entry.id == s_uid)
                           s_found->push_back(path);
               return 0;
           },
           32, FTW_PHYS);
    return found;
}

// Runs body as root in a child that is then killed, as a job is killed with its grants open;
// -1 once it died of the kill.
int AsRootKilled(const std::function<void()>& body)
{
    fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::alarm(60);
        body();
        ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? -1 : 1;
}

// Runs body in a child that has become the user for good; its exit status.
int AsUser(const passwd& user, const std::function<int()>& body)
{
    fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::alarm(60);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user.pw_gid, user.pw_gid, user.pw_gid) != 0 ||
            ::setresuid(user.pw_uid, user.pw_uid, user.pw_uid) != 0)
            _exit(100);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A process of the user that holds the flock of a file as long as it lives.
class UserLockHolder
{
public:
    UserLockHolder(const passwd& user, const std::string& path)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(m_release, O_CLOEXEC) != 0)
            return;
        fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::alarm(60);
            ::close(ready[0]);
            ::close(m_release[1]);
            char answer = 'n';
            if (::setgroups(0, nullptr) == 0 && ::setresgid(user.pw_gid, user.pw_gid, user.pw_gid) == 0 &&
                ::setresuid(user.pw_uid, user.pw_uid, user.pw_uid) == 0)
            {
                const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
                if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                    answer = 'y';
            }
            char go = 0;
            if (::write(ready[1], &answer, 1) != 1 || ::read(m_release[0], &go, 1) < 0)
                _exit(1);
            _exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        m_release[0] = -1;
        char answer = 0;
        m_bHolds = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~UserLockHolder()
    {
        if (m_pid > 0)
        {
            ::close(m_release[1]);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Holds() const { return m_bHolds; }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_bHolds = false;
};
}  // namespace

// The scan is killed once it runs as the user. An agent of an earlier make is killed as well,
// having given the user write access to the results folder and the temporary folder and read
// access to the scan lock. While both lie dead the user leaves a file, a link to /etc/shadow and
// a folder in both folders, marks the temporary folder "lustre", and holds the flock of the
// subclient's scan lock. The next scan takes every grant back first (no access list of the home
// names the user afterwards), removes what the user left, is not blocked by the user's lock, and
// runs.
TEST(AcceptanceGrantTakeBack, KilledImpersonatedScanLeavesTheUserNothing)
{
    const passwd* entry = ::geteuid() == 0 ? ::getpwnam(kTestUser) : nullptr;
    if (!entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"" << kTestUser << "\" (scripts/test.sh creates it)";
    const passwd user = *entry;
    AcceptanceHome home;
    // The user passes through to the agent home, as through the folders above any agent home.
    ::chmod(home.Base().c_str(), 0755);
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ::chmod(home.Tree().c_str(), 0755);
    ::chmod((home.Tree() + "/file").c_str(), 0644);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[GlobalParam]\nEnforceImpersonationForBackup=1\n");
    ::mkdir((home.Home() + "/Server/tasks").c_str(), 0750);
    for (const char* job : {"8001", "8002"})
        CTempAgentHome::WriteFile(home.Home() + "/Server/tasks/" + job + ".json",
                                  "{\"options\":{\"120010\":\"" + std::to_string(user.pw_uid) + "\"}}");

    ASSERT_TRUE(home.ScanKilledOnceLogged(8001, 1, "impersonated with uid"));
    const std::string lockPath = home.Results() + "/" + CSubclientScanLock::kFileName;
    const std::string temp = home.Home() + "/Temp";
    ASSERT_EQ(-1, AsRootKilled([&]() {
                  CGrantJournal::SetJobId(8000);
                  CUserAccessGrants* grants = new CUserAccessGrants(user.pw_uid, user.pw_gid, kTestUser);
                  for (const std::string& folder : {home.Home(), home.Home() + "/JobResults"})
                      FXErrorUtil::Ignore(grants->GrantPath(folder, 0, 1), FXLOC, "the user's planting tells");
                  for (const std::string& folder : {home.Results(), temp})
                      FXErrorUtil::Ignore(grants->GrantPath(folder, 0, 7), FXLOC, "the user's planting tells");
                  FXErrorUtil::Ignore(grants->GrantPath(lockPath, 4, 0), FXLOC, "the user's lock tells");
              }));
    // Both left grants in the journal (the earlier agent those the scan had not given already).
    std::vector<CGrantJournal::SRecord> records;
    ASSERT_FALSE(CGrantJournal::Load(records).IsError());
    std::set<int64_t> jobs;
    for (const CGrantJournal::SRecord& record : records)
        jobs.insert(record.llJobId);
    ASSERT_FALSE(jobs.empty());
    ASSERT_FALSE(EntriesGrantedTo(home.Home(), user.pw_uid).empty());

    const std::vector<std::string> folders = {home.Results(), temp};
    const std::vector<std::string> names = {"planted", "shadow", "dir"};
    ASSERT_EQ(0, AsUser(user, [&]() {
                  for (const std::string& folder : folders)
                      if (::close(::open((folder + "/planted").c_str(), O_WRONLY | O_CREAT, 0600)) != 0 ||
                          ::symlink("/etc/shadow", (folder + "/shadow").c_str()) != 0 ||
                          ::mkdir((folder + "/dir").c_str(), 0700) != 0 ||
                          ::close(::open((folder + "/dir/inside").c_str(), O_WRONLY | O_CREAT, 0600)) != 0)
                          return 1;
                  return ::close(::open((temp + "/lustre").c_str(), O_WRONLY | O_CREAT, 0600)) == 0 ? 0 : 2;
              }));
    UserLockHolder holder(user, lockPath);
    ASSERT_TRUE(holder.Holds());

    ASSERT_EQ(0, home.Scan(8002, 1)) << home.Err();
    EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Err(), "another scan of this subclient is running")) << home.Err();
    // What the user left is removed; the scan's own work files, made by root, are not.
    EXPECT_EQ(1u, home.CollectedPaths(1).count(home.Tree() + "/file"));
    const std::vector<std::string> left = EntriesGrantedTo(home.Home(), user.pw_uid);
    EXPECT_TRUE(left.empty()) << AcceptanceHome::Joined(left);
    for (const std::string& folder : folders)
        for (const std::string& name : names)
            EXPECT_FALSE(CTempAgentHome::Exists(folder + "/" + name)) << folder << "/" << name;
    EXPECT_FALSE(CTempAgentHome::Exists(temp + "/lustre"));
    const std::string log = CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log");
    for (int64_t job : jobs)
        EXPECT_TRUE(Contains(log, "Taking back what job " + std::to_string(job) + " ")) << log;
    AcceptanceHome::Outcome("a scan and an earlier agent killed with their grants open (" + std::to_string(records.size()) +
                            " journaled); the user left 7 entries and held the scan lock; the next scan took every " +
                            "grant back, removed them and ran");
}
