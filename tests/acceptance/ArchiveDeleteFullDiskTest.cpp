// The delete job's records run out of space (a small tmpfs over the job's folder): the deleting
// stops, and the job manager's cause names the record file that could not be written, not a
// work file the cleanup could not write afterwards on the same disk. A job that cannot make its
// delete log at all deletes nothing, and says the system's answer and what to do about it.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "MountedRun.h"
#include "Base/CAgentHome.h"
#include "support/CArchiveTestTree.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Subclient 2:17 of client c1 over the tree, with the rules that delete its old files without a
// backup, and the agent setting that allows the delete job.
void DefineDeletingSubclient(AcceptanceHome& home, const CArchiveTestTree& tree)
{
    ASSERT_TRUE(home.DefineClient());
    std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree.Path()};
    for (const char* rule : {"deleteFilesWithoutBackup=yes", "diskCleanupRuleFlags=4", "diskCleanupHighPercent=100",
                             "diskCleanupLowPercent=100", "diskCleanupAccessedDays=30", "diskCleanupModifiedDays=30"})
        arguments.insert(arguments.end(), {"--option", rule});
    ASSERT_EQ(0, home.Admin(arguments)) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDeleteFileJob=1\n");
}

// The delete job `jobId` run with its job's folder (made first) on a tmpfs of that many inodes.
SMountedRun DeleteJobWithFolderInodes(AcceptanceHome& home, long long jobId, unsigned inodes)
{
    const std::string folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
    if (CAgentHome::EnsureFolder(folder).IsError())
        return SMountedRun{false, "cannot make " + folder};
    const std::string options = "size=1m,mode=0750,nr_inodes=" + std::to_string(inodes);
    return RunWithMounts(
        [&]() -> std::string {
            return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0
                       ? std::string()
                       : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        },
        [&](std::string& out, std::string& err) {
            const int code = home.Scan(jobId, 2, {"-stub"});
            out = home.Out();
            err = home.Err();
            return code;
        });
}
}  // namespace

TEST(AcceptanceArchiveDeleteFullDisk, CauseNamesTheRecordThatCouldNotBeWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting over the job's folder needs root (CI runs as root)";
    AcceptanceHome home;
    CArchiveTestTree tree("recordfull");
    ASSERT_FALSE(tree.Path().empty());
    DefineDeletingSubclient(home, tree);
    if (HasFatalFailure())
        return;
    // Long names make long record lines: the tmpfs fills after a few dozen files.
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i)
        files.push_back(tree.MakeControlFile("many/" + std::string(180, 'n') + std::to_string(i) + ".bin", 3000));

    const long long jobId = 8501;
    const std::string folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
    ASSERT_FALSE(CAgentHome::EnsureFolder(folder).IsError());
    const SMountedRun run = RunWithMounts(
        [&]() -> std::string {
            return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k,mode=0750") == 0
                       ? std::string()
                       : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        },
        [&](std::string& out, std::string& err) {
            const int code = home.Scan(jobId, 2, {"-stub"});
            out = home.Out();
            err = home.Err();
            return code;
        });
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_EQ("", run.why);
    EXPECT_EQ(4, run.code) << run.err;
    // Some files went before the space ran out: the rules select them all.
    size_t gone = 0;
    for (const std::string& path : files)
        gone += CTempAgentHome::Exists(path) ? 0 : 1;
    EXPECT_GT(gone, 0u) << run.err;
    EXPECT_LT(gone, files.size()) << run.err;

    const std::vector<std::string> causes = home.JournalCalls(jobId, "setPendingCause");
    ASSERT_FALSE(causes.empty()) << AcceptanceHome::Joined(home.Journal(jobId));
    const std::string& last = causes.back();
    EXPECT_NE(std::string::npos, last.find("No space left on device")) << last;
    const bool namesRecord = last.find(folder + "/intent_" + std::to_string(jobId) + "_") != std::string::npos ||
                             last.find(folder + "/backup_" + std::to_string(jobId) + "_") != std::string::npos;
    EXPECT_TRUE(namesRecord) << last;
    EXPECT_EQ(std::string::npos, last.find("DCTmp.qdf")) << last;
    if (!::testing::Test::HasFailure())
        AcceptanceHome::Outcome(std::to_string(gone) + " files deleted before the records' disk was full; the cause: " + last);
}

// The delete log is the last file the job makes in its folder before it deletes: a file system
// with no room for it there (its inodes used up by the work files before it) fails the job before
// anything is deleted. The cause names the folder with the system's answer, and the one piece of
// advice is to free space where that folder lies (the mount over it, not the folder above).
TEST(AcceptanceArchiveDeleteFullDisk, ADeleteLogThatCannotBeMadeIsSaidWithTheSystemsAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting over the job's folder needs root (CI runs as root)";
    AcceptanceHome home;
    CArchiveTestTree tree("logfull");
    ASSERT_FALSE(tree.Path().empty());
    DefineDeletingSubclient(home, tree);
    if (HasFatalFailure())
        return;
    long long job = 8600;
    // The control: with inodes to spare the old file is deleted, so the rules select it.
    std::string control = tree.MakeControlFile("control.dat");
    SMountedRun run = DeleteJobWithFolderInodes(home, ++job, 64);
    if (run.skipped)
        GTEST_SKIP() << run.why;
    ASSERT_EQ("", run.why);
    ASSERT_EQ(0, run.code) << run.err;
    ASSERT_FALSE(CTempAgentHome::Exists(control)) << run.err;

    // From one inode up, a run each, until the inodes run out just at the delete log (the work
    // files before it take some): no run deletes the file or reports the job as done.
    control = tree.MakeControlFile("control.dat");
    const std::string said = "Failed to open results file in [";
    for (unsigned inodes = 1; inodes <= 16 && !Contains(run.err, said); ++inodes)
    {
        run = DeleteJobWithFolderInodes(home, ++job, inodes);
        ASSERT_EQ("", run.why);
        EXPECT_NE(0, run.code) << inodes << " inodes\n" << run.err;
        ASSERT_TRUE(CTempAgentHome::Exists(control)) << inodes << " inodes\n" << run.err;
    }
    const std::string folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(job);
    EXPECT_TRUE(Contains(run.err, said + folder + "]")) << run.err;
    EXPECT_TRUE(Contains(run.err, "No space left on device")) << run.err;
    EXPECT_EQ(1u, AcceptanceHome::CountOf(run.err, "  what to do: ")) << run.err;
    EXPECT_TRUE(Contains(run.err, "  what to do: Free space where the job writes its work files (the results folder " +
                                      folder + ") and run the job again.\n"))
        << run.err;
    const std::vector<std::string> causes = home.JournalCalls(job, "setPendingCause");
    ASSERT_FALSE(causes.empty()) << AcceptanceHome::Joined(home.Journal(job));
    EXPECT_TRUE(Contains(causes.back(), folder) && Contains(causes.back(), "No space left on device")) << causes.back();
    if (!::testing::Test::HasFailure())
        AcceptanceHome::Outcome("no inode for the delete log: " + run.err.substr(0, run.err.find("\n  what to do: ")));
}
