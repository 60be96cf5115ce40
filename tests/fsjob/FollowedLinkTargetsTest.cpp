#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Base/CBirthTime.h"
#include "Scan/CFollowedLinkTargets.h"
#include "support/CTempAgentHome.h"
#include "support/ChildProcess.h"

namespace
{
const int kRoots = 6;

// Opens the folder and records it as a walk's root, as the walker does.
void RecordRoot(CFollowedLinkTargets& targets, const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    targets.RecordWalkedRoot(fd);
    close(fd);
}

// Records the entry name of folder as a walk's root that is no folder, as the walker does.
void RecordEntry(CFollowedLinkTargets& targets, const std::string& folder, const std::string& name)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (fd < 0)
        return;
    if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        targets.RecordWalkedEntry(fd, name.c_str(), status);
    close(fd);
}

char Mark(bool bCovered) { return bCovered ? '+' : '-'; }
}  // namespace

// Six folders and six links taken as walk roots, with the descriptor limit as it is (control: all
// are held) and lowered so that only four of each are held. Past the limit a folder and a link are
// still known by their birth time: a target in any of the six folders, and each link once a walk
// took it (not before), needs no walk of its own (a link to "." in a folder past the limit
// was queued on every pass until the job gave up). A folder no walk took is not covered, nor is a
// recorded folder seen through a bind mount of it (another mount: the walk never read it there).
TEST(FollowedLinkTargets, FoldersAndLinksPastTheDescriptorLimitAreKnownByTheirBirthTime)
{
    CTempAgentHome temp("followed_targets");
    ASSERT_FALSE(temp.Path().empty());
    const std::string base = temp.Path();
    ASSERT_EQ(mkdir((base + "/other").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/bind").c_str(), 0755), 0);
    for (int i = 1; i <= kRoots; ++i)
    {
        const std::string root = base + "/r" + std::to_string(i);
        ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(symlink(root.c_str(), (base + "/k" + std::to_string(i)).c_str()), 0);
    }
    const int fd = open((base + "/r1").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct timespec birth;
    const bool bBirth = CBirthTime::Of(fd, birth);
    close(fd);
    if (!bBirth)
        GTEST_SKIP() << "the file system of " << base << " keeps no birth time";

    struct Row
    {
        const char* name;
        rlim_t limit;  // 0: as it is
    };
    const Row rows[] = {{"below the limit (control)", 0}, {"past the limit", 128}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // What the child answers: "<held>|<sub of r1..r6>|<other>|<links before their walk>|<links
        // after it>|<r6/sub through a bind mount of r6, or ' ' where the mount could not be made>".
        const ChildResult result = RunInChild([&]() -> std::string {
            if (row.limit != 0)
            {
                struct rlimit limit;
                if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
                    return "getrlimit failed";
                limit.rlim_cur = row.limit;
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    return "setrlimit failed";
            }
            CFollowedLinkTargets targets;
            targets.Start();
            for (int i = 1; i <= kRoots; ++i)
                RecordRoot(targets, base + "/r" + std::to_string(i));
            std::string text = std::to_string(targets.WalkedRoots().size()) + "|";
            for (int i = 1; i <= kRoots; ++i)
                text += Mark(targets.Covered(base + "/r" + std::to_string(i) + "/sub"));
            text += "|";
            text += Mark(targets.Covered(base + "/other"));
            for (int round = 0; round < 2; ++round)
            {
                text += "|";
                for (int i = 1; i <= kRoots; ++i)
                    text += Mark(targets.Covered(base + "/k" + std::to_string(i)));
                for (int i = 1; i <= kRoots; ++i)
                    RecordEntry(targets, base, "k" + std::to_string(i));
            }
            text += "|";
            const std::string last = base + "/r" + std::to_string(kRoots);
            if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                mount(last.c_str(), (base + "/bind").c_str(), nullptr, MS_BIND, nullptr) == 0)
                text += Mark(targets.Covered(base + "/bind/sub"));
            else
                text += ' ';
            targets.Release();
            return text;
        });
        ASSERT_TRUE(result.finished);
        const std::string held = row.limit == 0 ? "6" : "4";
        EXPECT_EQ(result.text.substr(0, result.text.size() - 1), held + "|++++++|-|------|++++++|") << result.text;
        // Root makes the bind mount; another user cannot, and sees that part left blank.
        EXPECT_EQ(result.text.back(), geteuid() == 0 ? '-' : ' ') << result.text;
    }
}

// The targets of one pass: a folder the pass walks makes a file in it, or the same folder or file
// named by another path, wait for the next pass, judged then against what the walks read. A hard
// link (another name of the same file) is an entry of its own. Only what a walk read covers a
// target: a folder swapped for another before its walk covers nothing in the next pass.
TEST(FollowedLinkTargets, TargetsOfOnePassWaitForTheWalkThatTakesThemAndOnlyWhatItReadCoversThem)
{
    CTempAgentHome temp("pass_targets");
    ASSERT_FALSE(temp.Path().empty());
    const std::string base = temp.Path();
    for (const char* folder : {"/t", "/t/sub", "/y", "/z"})
        ASSERT_EQ(mkdir((base + folder).c_str(), 0755), 0) << folder;
    for (const char* file : {"/t/f", "/y/g"})
        std::ofstream(base + file) << "data\n";
    ASSERT_EQ(link((base + "/y/g").c_str(), (base + "/z/hard").c_str()), 0);
    ASSERT_EQ(symlink(".", (base + "/dot").c_str()), 0);
    using J = CFollowedLinkTargets;
    struct Step
    {
        const char* target;
        J::EJudgement judged;
    };
    CFollowedLinkTargets targets;
    targets.Start();
    const Step pass[] = {
        {"/t", J::eWalk},          {"/dot/t", J::eLater},     {"/t/sub", J::eLater},
        {"/dot/t/f", J::eLater},   {"/y/g", J::eWalk},        {"/dot/y/g", J::eLater},
        {"/z/hard", J::eWalk},
    };
    for (const Step& step : pass)
        EXPECT_EQ(targets.Judge(base + step.target), step.judged) << step.target;
    targets.EndPassJudgements();

    // The next pass: the walk of /t read the folder there; /y/g was walked as itself.
    RecordRoot(targets, base + "/t");
    RecordEntry(targets, base + "/y", "g");
    const Step next[] = {
        {"/dot/t", J::eCovered}, {"/t/sub", J::eCovered},  {"/dot/t/f", J::eCovered},
        {"/dot/y/g", J::eCovered}, {"/z/hard", J::eWalk},
    };
    for (const Step& step : next)
        EXPECT_EQ(targets.Judge(base + step.target), step.judged) << step.target;
    targets.EndPassJudgements();

    // /y was judged to be walked, but its walk read another folder (swapped in): nothing in the
    // folder judged is covered.
    EXPECT_EQ(targets.Judge(base + "/y"), J::eWalk);
    targets.EndPassJudgements();
    RecordRoot(targets, base + "/z");
    EXPECT_EQ(targets.Judge(base + "/dot/y"), J::eWalk);
    targets.Release();
    EXPECT_EQ(targets.Judge(base + "/t/f"), J::eWalk) << "nothing is covered once released";
}
