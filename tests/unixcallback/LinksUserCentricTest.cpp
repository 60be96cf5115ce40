// The user-centric skip link as the scan meets it: run as a user that is not root (the test
// drops to "nobody" in a forked child when it runs as root), because root reads every file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Scan/DummyItem.h"
#include "Scan/Unix/CUserCentricSkipConsumer.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"
#include "unixcallback/LinksTestSupport.h"

using linkstest::CLinksCallback;

namespace
{
const char* const kSkip = "SKIP: ";

// Runs the checks in a forked child as a user that is not root; answers the child's report:
// "" when every check held, "SKIP: <reason>" when no such user can be had, else the failures.
std::string RunAsNonRoot(const std::function<std::string()>& checks)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (geteuid() == 0)
    {
        struct passwd* entry = getpwnam("nobody");
        if (!entry || entry->pw_uid == 0)
            return std::string(kSkip) + "no account \"nobody\" to drop to";
        uid = entry->pw_uid;
        gid = entry->pw_gid;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0)
    {
        close(fds[0]);
        std::string report;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0))
            report = std::string(kSkip) + "cannot drop privileges: " + std::strerror(errno);
        else
            report = checks();
        size_t done = 0;
        while (done < report.size())
        {
            const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
        report.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + report;
    return report;
}

// Collects failed expectations of the child as text.
class CReport
{
public:
    void Expect(bool condition, const std::string& what)
    {
        if (!condition)
            m_text << what << "\n";
    }
    std::string Text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
};

CItemPtr Walked(const std::string& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return nullptr;
    return std::make_shared<CFindFirstItem>(CBagPtr(), path, status);
}

// A private folder of the child's user with: "locked" (mode 0, unreadable), "open" (0644),
// "closed/" (a folder of mode 0). Removed by the destructor.
class CChildTree
{
public:
    CChildTree()
    {
        char pattern[] = "/tmp/links_uc_XXXXXX";
        if (!mkdtemp(pattern))
            return;
        root = pattern;
        chmod(root.c_str(), 0755);
        Make(root + "/locked", 0);
        Make(root + "/open", 0644);
        mkdir((root + "/closed").c_str(), 0);
    }
    ~CChildTree()
    {
        if (root.empty())
            return;
        chmod((root + "/closed").c_str(), 0700);
        rmdir((root + "/closed").c_str());
        unlink((root + "/locked").c_str());
        unlink((root + "/open").c_str());
        rmdir(root.c_str());
    }
    std::string root;

private:
    static void Make(const std::string& path, mode_t mode)
    {
        const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0)
            close(fd);
        chmod(path.c_str(), mode);
    }
};

TEST(LinksUserCentric, DropsUnreadableEntriesOfOtherOwnersOnly)
{
    const std::string report = RunAsNonRoot([] {
        CReport r;
        CChildTree tree;
        if (tree.root.empty())
            return std::string("cannot make the child's tree");
        const uint64_t self = geteuid();
        const std::string locked = tree.root + "/locked";
        const std::string open = tree.root + "/open";

        auto end = std::make_shared<linkstest::CRecordingEnd>();
        // Owner differs from the impersonated user and the file is unreadable: dropped, with a
        // level-7 line only; a readable file of the same owner passes.
        {
            CLogCapture log;
            CUserCentricSkipConsumer link(end, 0, self + 1);
            r.Expect(!link.Process(Walked(locked)).IsError(), "dropping answers success");
            r.Expect(!link.Process(Walked(open)).IsError(), "readable file passes");
            r.Expect(end->Paths() == std::set<std::string>({open}), "only the readable file arrives");
            const std::string line = "Impersonate UID [" + std::to_string(self + 1) + "] and item UID [" +
                                     std::to_string(self) + "] differs for [" + locked + "] and has no read access";
            r.Expect(log.Has(7, line), "level-7 line of the drop: " + log.Dump());
            r.Expect(log.Lines().size() == 1, "nothing else is logged: " + log.Dump());
        }
        // The impersonated user owns it: passes whatever its mode.
        {
            CUserCentricSkipConsumer link(end, 0, self);
            r.Expect(!link.Process(Walked(locked)).IsError(), "own file answers success");
            r.Expect(end->Paths().count(locked) == 1, "own unreadable file passes");
        }
        // Items that are not walk items always pass.
        {
            auto other = std::make_shared<linkstest::CRecordingEnd>();
            CUserCentricSkipConsumer link(other, 0, self + 1);
            r.Expect(!link.Process(std::make_shared<CItem>(CBagPtr(), locked)).IsError(), "a plain item answers success");
            r.Expect(!link.Process(std::make_shared<DummyItem>(locked, false)).IsError(), "a dummy item answers success");
            r.Expect(other->Paths().count(locked) == 1, "items that are not walk items pass");
        }
        // Access failing for another reason than permission (the entry is gone): passes.
        {
            auto other = std::make_shared<linkstest::CRecordingEnd>();
            CUserCentricSkipConsumer link(other, 0, self + 1);
            const std::string gone = tree.root + "/gone";
            CTempAgentHome::WriteFile(gone, "x");
            CItemPtr item = Walked(gone);
            unlink(gone.c_str());
            r.Expect(!link.Process(item).IsError(), "an entry whose access fails otherwise answers success");
            r.Expect(other->Paths().count(gone) == 1, "an entry whose access fails otherwise passes");
        }
        // A walk of the tree through the callback's links, as another user: the unreadable file
        // and the closed folder never reach the chain's end.
        {
            CLinksCallback callback;
            callback.Bag()->Write("SC:UserCentricClientImpersonate", true);
            callback.Bag()->Write("SC:UserCentricClientImpersonateUid", uint64_t(self + 1));
            CZuError error = callback.Scan({tree.root}, 1);
            r.Expect(!error.IsError(), "walk: " + error.AsString());
            const std::set<std::string> paths = callback.end->Paths();
            r.Expect(paths.count(open) == 1, "walk: the readable file arrives");
            r.Expect(paths.count(locked) == 0, "walk: the unreadable file is dropped");
            r.Expect(paths.count(tree.root + "/closed") == 0, "walk: the closed folder is dropped");
        }
        return r.Text();
    });
    if (report.compare(0, std::strlen(kSkip), kSkip) == 0)
        GTEST_SKIP() << report.substr(std::strlen(kSkip));
    EXPECT_EQ("", report);
}
}  // namespace
