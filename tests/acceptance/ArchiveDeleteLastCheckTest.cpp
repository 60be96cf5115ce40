// The archive-and-delete job's last check before each removal, through the product: a file that
// another process opened or mapped after the scan judged it, or opens while the job removes it,
// stays with the writer's data; a file that carries a seal of the HSM stand-in (a stub, whatever
// was done to it since) is never deleted as data; a removal cut off with the file moved aside puts
// it back on the rerun; and a rerun tells a removed file from a new one that took its place by
// more than device and inode. Each case has a control file beside it that the rules must and do
// delete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "ArchivingSubclient.h"
#include "Base/CAgentHome.h"
#include "Base/FXString.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmDigest.h"
#include "Platform/HSM/CHsmSeal.h"
#include "Platform/HSM/CHsmVolume.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Brindle/CArchiveDeleteRecord.h"
#include "support/CArchiveTestTree.h"

#ifndef SKERRO_DELETE_HOOK_LIBRARY
#error "SKERRO_DELETE_HOOK_LIBRARY names the hook preloaded into skerro"
#endif

namespace
{
const int64_t kOld = 946684800;  // 2000-01-01
// What the delete hook's editor (save-at-act) saves over a file.
const std::string kSavedText = "saved by the editor over the old file\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The paths the intents of the job's journals name.
std::vector<std::string> IntentPaths(long long jobId)
{
    std::vector<std::string> paths;
    const std::string folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().compare(0, 7, "intent_") == 0)
            for (const std::string& line : CTempAgentHome::ReadLines(it->path().string()))
            {
                CArchiveDeleteRecord::SIntent intent;
                if (CArchiveDeleteRecord::ParseIntent(line, intent))
                    paths.push_back(intent.strPath);
            }
    return paths;
}

// The names of a folder (recursively) that a removal moves files to: the files at them, and a
// removal's private folder left empty (one holding a file is named by that file).
std::vector<std::string> AsideNames(const std::string& root)
{
    std::vector<std::string> names;
    for (const std::string& path : AcceptanceHome::TreePaths(root))
    {
        std::error_code error;
        if (Contains(path.substr(path.rfind('/') + 1), ".skerro-removing.") &&
            !(std::filesystem::is_directory(path, error) && !std::filesystem::is_empty(path, error)))
            names.push_back(path);
    }
    return names;
}

// A writer process of the test that the delete hook lets in at one point of a removal (the FIFOs
// "go" and "ready" in its folder, see tests/acceptance/hook): once told, it opens the file for
// reading and writing ('w'), or maps it for writing and closes the descriptor ('m'), answers on
// "ready" and holds the file until Finish, when it writes kWritten at the file's start and ends.
class CHookedWriter
{
public:
    static constexpr const char* kWritten = "written by the writer process";

    CHookedWriter(const std::string& folder, const std::string& path, char mode) : m_folder(folder)
    {
        const std::string go = folder + "/go";
        const std::string ready = folder + "/ready";
        if (mkfifo(go.c_str(), 0600) != 0 || mkfifo(ready.c_str(), 0600) != 0 || pipe2(m_finish, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid != 0)
        {
            close(m_finish[0]);
            return;
        }
        alarm(300);
        close(m_finish[1]);
        char byte = 0;
        const int goFd = open(go.c_str(), O_RDONLY);
        if (goFd < 0 || read(goFd, &byte, 1) != 1)
            _exit(1);
        const int fd = open(path.c_str(), O_RDWR);
        void* map = fd >= 0 && mode == 'm' ? mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (fd < 0 || (mode == 'm' && (map == MAP_FAILED || close(fd) != 0)))
            _exit(2);
        const int readyFd = open(ready.c_str(), O_WRONLY);
        if (readyFd < 0 || write(readyFd, "r", 1) != 1)
            _exit(3);
        close(readyFd);
        if (read(m_finish[0], &byte, 1) != 0)
            _exit(4);
        const size_t length = strlen(kWritten);
        if (mode == 'w' && pwrite(fd, kWritten, length, 0) != ssize_t(length))
            _exit(5);
        if (mode == 'm' && (memcpy(map, kWritten, length) == nullptr || msync(map, 4096, MS_SYNC) != 0))
            _exit(6);
        _exit(0);
    }
    ~CHookedWriter()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            Finish(false);
        }
    }
    // Lets the writer write and end; bReadReady: its answer on "ready" was not taken by the hook
    // (it waited for the lease). True when it did all of it.
    bool Finish(bool bReadReady)
    {
        if (m_pid <= 0)
            return false;
        bool bAnswered = !bReadReady;
        if (bReadReady)
        {
            // A writer that was never let in does not answer (two minutes at most).
            const int readyFd = open((m_folder + "/ready").c_str(), O_RDONLY | O_NONBLOCK);
            struct pollfd wait = {readyFd, POLLIN, 0};
            char byte = 0;
            bAnswered = readyFd >= 0 && poll(&wait, 1, 120000) == 1 && read(readyFd, &byte, 1) == 1;
            if (readyFd >= 0)
                close(readyFd);
        }
        if (!bAnswered)
            kill(m_pid, SIGKILL);
        close(m_finish[1]);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return bAnswered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    std::string m_folder;
    int m_finish[2] = {-1, -1};
    pid_t m_pid = -1;
};

class AcceptanceArchiveDeleteLastCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tree.Path().empty());
        ASSERT_TRUE(DefineOldDatDeleteJob(m_home, m_tree.Path())) << m_home.Err();
    }
    std::string Old(const std::string& name, size_t size = 5000) { return m_tree.MakeFile(name, size, kOld, kOld); }
    // skerro with the delete hook preloaded and told what to do (empty: nothing).
    void Hook(const std::string& what, const std::string& fifos = std::string())
    {
        if (what.empty())
            m_home.SetScanLauncher({});
        else
            m_home.SetScanLauncher({"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                                    "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=" + what,
                                    "SKERRO_DELETE_HOOK_FIFOS=" + fifos});
    }

    AcceptanceHome m_home;
    // Other accounts reach it: a user of the tree acts in some cases.
    CArchiveTestTree m_tree{"lastcheck", CArchiveTestTree::eOtherAccounts};
};
}  // namespace

// A writer process opens the file after the scan judged it: once its intent is on record (it
// holds the file open, or has it mapped for writing with the descriptor closed), or while the job
// holds its lease (its open waits, and the job sees it waiting after moving the name aside). The
// file stays under its own name, its line has a refusal's code, the summary counts it as "opened
// since the scan", and the writer's data is in it afterwards; the control file goes.
TEST_F(AcceptanceArchiveDeleteLastCheck, FileOpenedForWritingAfterTheScanStays)
{
    struct Row
    {
        const char* name;
        const char* hook;
        char mode;
        bool bLease;
    };
    long long jobId = 8200;
    for (const Row& row : {Row{"writer at the intent", "writer-at-intent:", 'w', false},
                           Row{"mapping writer at the intent", "writer-at-intent:", 'm', false},
                           Row{"writer waiting for the lease", "writer-at-lease:", 'w', true}})
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::string round = std::to_string(jobId);
        const std::string control = Old(round + "/control.dat");
        const std::string target = Old(round + "/target.dat");
        const std::string fifos = m_home.Base() + "/fifos" + round;
        std::filesystem::create_directories(fifos);
        CHookedWriter writer(fifos, target, row.mode);
        Hook(row.hook + target, fifos);
        ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
        Hook("");
        ASSERT_TRUE(writer.Finish(row.bLease));

        EXPECT_FALSE(CTempAgentHome::Exists(control));
        ASSERT_TRUE(CTempAgentHome::Exists(target));
        EXPECT_EQ(0u, CTempAgentHome::ReadLeavingAccessTime(target).find(CHookedWriter::kWritten));
        EXPECT_EQ(5000u, CTempAgentHome::ReadLeavingAccessTime(target).size());
        EXPECT_TRUE(AsideNames(m_tree.Path()).empty());
        std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
        EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
        ASSERT_EQ(1u, codes[target].size());
        EXPECT_NE("0", codes[target][0]);
        EXPECT_EQ("1", SummaryValue(m_home.Err(), "files deleted")) << m_home.Err();
        EXPECT_TRUE(Contains(SummaryValue(m_home.Err(), "files kept"), "1 opened since the scan")) << m_home.Err();
        EXPECT_EQ("0", SummaryValue(m_home.Err(), "failures")) << m_home.Err();
    }
    AcceptanceHome::Outcome("files opened for writing after the scan (held, mapped, waiting for the lease) kept with the writer's data");
}

// A stub made by skerro-hsm and then only changed in ways that leave its seal (mode, owner, name,
// a second link, its own times put back) is never deleted as an old file: it stays, its archive
// copy stays in the store, and its line is a refusal; an old plain file beside it goes.
TEST_F(AcceptanceArchiveDeleteLastCheck, SealedStubIsNeverDeletedAsData)
{
    struct Row
    {
        const char* name;
        std::function<std::string(const std::string& stub)> change;  // answers the stub's path after
    };
    const std::vector<Row> rows = {
        {"chmod", [](const std::string& stub) { EXPECT_EQ(0, chmod(stub.c_str(), 0604)); return stub; }},
        {"chown", [](const std::string& stub) { EXPECT_EQ(0, lchown(stub.c_str(), 65534, 65534)); return stub; }},
        {"mv",
         [](const std::string& stub) {
             const std::string moved = stub.substr(0, stub.rfind('/')) + "/moved.dat";
             EXPECT_EQ(0, rename(stub.c_str(), moved.c_str()));
             return moved;
         }},
        {"ln",
         [](const std::string& stub) {
             EXPECT_EQ(0, link(stub.c_str(), (stub.substr(0, stub.rfind('/')) + "/second.link").c_str()));
             return stub;
         }},
        {"times put back",
         [](const std::string& stub) {
             struct stat status = {};
             EXPECT_EQ(0, lstat(stub.c_str(), &status));
             const struct timespec times[2] = {status.st_atim, status.st_mtim};
             EXPECT_EQ(0, utimensat(AT_FDCWD, stub.c_str(), times, AT_SYMLINK_NOFOLLOW));
             return stub;
         }},
    };
    long long jobId = 8210;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::string round = std::to_string(jobId);
        const std::string control = Old(round + "/control.dat");
        const std::string original = Old(round + "/stub.dat", 20000);
        ASSERT_EQ(0, m_home.Hsm({"stub", original, "--ref2", round, "--ref3", round})) << m_home.Err();
        const std::string copy = m_home.Home() + "/HSM/archive/2_" + round + "_" + round;
        const std::string stub = row.change(original);
        ASSERT_TRUE(CTempAgentHome::Exists(copy)) << copy;

        ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(control));
        EXPECT_TRUE(CTempAgentHome::Exists(stub));
        EXPECT_TRUE(CTempAgentHome::Exists(copy));
        for (const auto& entry : DeleteLogCodes(jobId)) {
            if (entry.first != control) {
                for (const std::string& code : entry.second) {
                    EXPECT_NE("0", code) << entry.first;
                }
            }
        }
        EXPECT_EQ("1", SummaryValue(m_home.Err(), "files deleted")) << m_home.Err();
    }
    AcceptanceHome::Outcome("stubs changed by chmod, chown, mv, ln and their own times kept; their archive copies stay");
}

// A run killed before it removed a seal leaves it behind; a later file that gets the inode number
// finds a seal under its name that records another file (another birth time). Such a seal keeps no
// plain file: the old file under a seal of an earlier file is deleted, under the seal's earlier
// name (device number and inode, third layout) as under the one of now (volume and inode). A file
// whose seal records its own birth time is kept as a sealed stub; an old plain file (the control)
// goes.
TEST_F(AcceptanceArchiveDeleteLastCheck, SealOfAnEarlierFileOfTheInodeKeepsNoPlainFile)
{
    const long long jobId = 8230;
    const std::string control = Old("earlier/control.dat");
    struct Row
    {
        const char* name;
        bool bOwnBirth;    // the seal records the file's own birth time
        bool bByDevice;    // filed as <device>_<inode> in the third layout
    };
    const std::vector<Row> rows = {{"earlier-by-volume.dat", false, false},
                                   {"earlier-by-device.dat", false, true},
                                   {"own.dat", true, false}};
    std::vector<std::string> paths;
    for (const Row& row : rows)
    {
        paths.push_back(Old(std::string("earlier/") + row.name));
        const std::string& path = paths.back();
        auto_handle fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status = {};
        ASSERT_TRUE(fd.is_valid() && fstat(fd.get(), &status) == 0) << path;
        const struct timespec birth = CHsmSeal::BirthOf(fd.get());
        if (birth.tv_sec == 0 && birth.tv_nsec == 0)
            GTEST_SKIP() << "the file system of the test tree keeps no birth times, which tell a seal of an earlier file";
        CHsmSeal seal;
        seal.device = uint64_t(status.st_dev);
        seal.inode = uint64_t(status.st_ino);
        seal.volume = CHsmVolume::IdentityOf(fd.get(), status);
        seal.size = int64_t(status.st_size);
        seal.mtime = status.st_mtim;
        seal.ctime = status.st_ctim;
        seal.ref1 = 2;
        seal.ref2 = uint64_t(jobId);
        seal.ref3 = paths.size();
        seal.birth = row.bOwnBirth ? birth : timespec{birth.tv_sec - 1000, 0};
        seal.markSum = seal.dataSum = seal.copySum = CHsmDigest::Of(row.name);
        std::string text = seal.Text();
        std::string volume = seal.volume;
        if (row.bByDevice)
        {
            text = text.substr(0, text.rfind('\t')) + "\n";
            volume = CHsmVolume::OfDevice((unsigned long long)status.st_dev);
        }
        std::filesystem::create_directories(CHsmSeal::Folder());
        CTempAgentHome::WriteFile(CHsmSeal::PathOf(volume, seal.inode), text);
    }
    ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();

    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].bOwnBirth, CTempAgentHome::Exists(paths[i]));
        ASSERT_EQ(1u, codes[paths[i]].size());
        EXPECT_EQ(rows[i].bOwnBirth, codes[paths[i]][0] != "0") << codes[paths[i]][0];
    }
    EXPECT_EQ("3", SummaryValue(m_home.Err(), "files deleted")) << m_home.Err();
    EXPECT_TRUE(Contains(SummaryValue(m_home.Err(), "files kept"), "1 sealed stub")) << m_home.Err();
    if (!HasFailure())
        AcceptanceHome::Outcome("old files under seals of earlier files of their inode numbers deleted; one under its own seal kept");
}

// Killed once the file was moved aside for its unlink: the file is under the aside name in its
// folder with its data. The next delete job of the subclient gives it its name back, then removes
// it as any selected file; every eligible file is gone, each deleted once, and no aside name is
// left. That job is a rerun of the killed one, or a later job with an id of its own (as a
// scheduler starts one), also after a backup scan of the subclient ran in between.
TEST_F(AcceptanceArchiveDeleteLastCheck, KilledWithTheFileMovedAsideTheNextDeleteJobPutsItBack)
{
    struct Row
    {
        const char* name;
        long long nextJob;    // the job id of the delete job after the killed one
        long long backupJob;  // a backup scan of the subclient in between (0: none)
    };
    const Row rows[] = {{"a rerun of the killed job", 8220, 0},
                        {"a later delete job", 8222, 0},
                        {"a later delete job after a backup scan", 8225, 8224}};
    long long killedJob = 8210;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const long long killed = row.nextJob == 8220 ? 8220 : ++killedJob;
        const std::string round = std::to_string(row.nextJob);
        const std::string first = Old("aside" + round + "/first.dat");
        const std::string second = Old("aside" + round + "/second.dat");
        const std::map<std::string, std::string> data = {{first, CTempAgentHome::ReadLeavingAccessTime(first)},
                                                         {second, CTempAgentHome::ReadLeavingAccessTime(second)}};
        Hook("kill-after-rename:1");
        EXPECT_EQ(-1, m_home.Scan(killed, 2, {"-stub"})) << m_home.Err();
        Hook("");
        const std::vector<std::string> aside = AsideNames(m_tree.Path());
        ASSERT_EQ(1u, aside.size());
        ASSERT_EQ(1, int(CTempAgentHome::Exists(first)) + int(CTempAgentHome::Exists(second)));
        const std::string moved = CTempAgentHome::Exists(first) ? second : first;
        EXPECT_EQ(data.at(moved), CTempAgentHome::ReadLeavingAccessTime(aside[0]));
        if (row.backupJob != 0)
        {
            ASSERT_EQ(0, m_home.Scan(row.backupJob, 1)) << m_home.Err();
            EXPECT_EQ(1u, AsideNames(m_tree.Path()).size()) << "a backup scan deletes nothing";
        }

        ASSERT_EQ(0, m_home.Scan(row.nextJob, 2, {"-stub"})) << m_home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(first));
        EXPECT_FALSE(CTempAgentHome::Exists(second));
        EXPECT_TRUE(AsideNames(m_tree.Path()).empty());
        std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(killed);
        if (killed != row.nextJob)
            for (const auto& entry : DeleteLogCodes(row.nextJob))
                codes[entry.first].insert(codes[entry.first].end(), entry.second.begin(), entry.second.end());
        EXPECT_EQ(1, std::count(codes[first].begin(), codes[first].end(), "0"));
        EXPECT_EQ(1, std::count(codes[second].begin(), codes[second].end(), "0"));
        EXPECT_EQ(2u, codes[moved].size()) << "the settled intent and the removal";
        EXPECT_EQ("2", SummaryValue(m_home.Err(), "files deleted")) << m_home.Err();
        // The settled job is settled once: the next delete job finds nothing of it left.
        ASSERT_EQ(0, m_home.Scan(row.nextJob + 1000, 2, {"-stub"})) << m_home.Err();
        const std::map<std::string, std::vector<std::string>> after = DeleteLogCodes(killed);
        EXPECT_EQ(codes[moved].size() - (killed == row.nextJob ? 0 : 1), after.count(moved) ? after.at(moved).size() : 0u);
    }
}

// An earlier attempt of the job recorded its intent for a file, and its move into the private
// folder (the intents have no handles), and was killed; a new file now has the name, and even the
// inode, of the removed one, with its size and times put back (only its birth and change time
// differ). The rerun counts the removal as done by the earlier attempt and
// leaves the new file, which no rule selects; an intent whose file is still the same is settled
// as not removed.
TEST_F(AcceptanceArchiveDeleteLastCheck, RerunTellsARemovedFileFromItsSuccessor)
{
    const long long jobId = 8230;
    const std::string folder = CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
    std::filesystem::create_directories(folder);
    const std::string control = Old("successor/control.dat");
    const std::string successor = m_tree.MakeFile("successor/reused.dat", 5000, time(nullptr), time(nullptr));
    const std::string same = m_tree.MakeFile("successor/same.dat", 5000, time(nullptr), time(nullptr));
    CArchiveDeleteRecord::SIntent removed;
    removed.strPath = successor;
    removed.ullSize = 8192;
    ASSERT_FALSE(CArchiveFileIdentity::Of(AT_FDCWD, successor, removed.identity).IsError());
    removed.identity.ctime.tv_sec -= 1000;
    removed.identity.btime.tv_sec -= 1000;
    removed.strAside = ".skerro-removing.0123456789abcdef";
    CArchiveDeleteRecord::SIntent stayed;
    stayed.strPath = same;
    stayed.ullSize = 8192;
    ASSERT_FALSE(CArchiveFileIdentity::Of(AT_FDCWD, same, stayed.identity).IsError());
    stayed.strAside = ".skerro-removing.fedcba9876543210";
    const std::string log = folder + "/backup_" + std::to_string(jobId) + "_1.log";
    CTempAgentHome::WriteFile(log, "");
    CTempAgentHome::WriteFile(CArchiveDeleteRecord::IntentJournalOf(log),
                              CArchiveDeleteRecord::IntentLine(removed) + CArchiveDeleteRecord::MovedLine(removed) +
                                  CArchiveDeleteRecord::IntentLine(stayed));

    ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_TRUE(CTempAgentHome::Exists(successor));
    EXPECT_TRUE(CTempAgentHome::Exists(same));
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[successor]);
    ASSERT_EQ(1u, codes[same].size());
    EXPECT_NE("0", codes[same][0]);
    EXPECT_EQ("2 (1 of them by an earlier attempt of the job)", SummaryValue(m_home.Err(), "files deleted")) << m_home.Err();
    const std::vector<std::string> told = m_home.JournalCalls(jobId, "setFilesSoFar");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ("setFilesSoFar 2", told.back());
}

// An editor saves over a selected file just after the job's last check of it, before the job acts
// on its name (a new file written beside it and renamed over the name, which breaks no lease). The
// job removes only the file it judged: the saved file keeps the name and its data, the judged
// file's line is a refusal counted as "changed since the scan", and no aside name is left; the
// control file beside it goes.
TEST_F(AcceptanceArchiveDeleteLastCheck, FileSavedOverJustBeforeItsRemovalIsNotRemoved)
{
    const long long jobId = 8240;
    const std::string control = Old("saved/control.dat");
    const std::string target = Old("saved/target.dat");
    Hook("save-at-act:" + target);
    ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    Hook("");

    EXPECT_FALSE(CTempAgentHome::Exists(control));
    ASSERT_TRUE(CTempAgentHome::Exists(target));
    EXPECT_EQ(kSavedText, CTempAgentHome::ReadLeavingAccessTime(target));
    EXPECT_TRUE(AsideNames(m_tree.Path()).empty());
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
    ASSERT_EQ(1u, codes[target].size());
    EXPECT_NE("0", codes[target][0]);
    EXPECT_EQ(2u, codes.size());
    EXPECT_EQ("1", SummaryValue(m_home.Err(), "files deleted")) << m_home.Err();
    EXPECT_TRUE(Contains(SummaryValue(m_home.Err(), "files kept"), "1 changed since the scan")) << m_home.Err();
    EXPECT_EQ("0", SummaryValue(m_home.Err(), "failures")) << m_home.Err();
    AcceptanceHome::Outcome("a file saved over the judged one just before its removal keeps the name and its data");
}

// Killed once a file was moved aside for its unlink, and a new file took its name before the
// rerun: the rerun finishes the removal the killed attempt announced (the file aside is the one
// it judged, unchanged, open nowhere) and records it once, removed, under the path judged. The new
// file keeps the name and its data, no line names an aside name, none is left; the other old
// file goes too.
TEST_F(AcceptanceArchiveDeleteLastCheck, KilledWithTheFileMovedAsideWhoseNameATakenFileHasTheRerunFinishesIt)
{
    const long long jobId = 8250;
    const std::string first = Old("taken/first.dat");
    const std::string second = Old("taken/second.dat");
    Hook("kill-after-rename:1");
    EXPECT_EQ(-1, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    Hook("");
    ASSERT_EQ(1u, AsideNames(m_tree.Path()).size());
    ASSERT_EQ(1, int(CTempAgentHome::Exists(first)) + int(CTempAgentHome::Exists(second)));
    const std::string moved = CTempAgentHome::Exists(first) ? second : first;
    const std::string other = moved == first ? second : first;
    // A new file (too young for the rules) takes the name.
    const std::string newcomer = m_tree.MakeFile(moved.substr(m_tree.Path().size() + 1), 3000, time(nullptr), time(nullptr));
    const std::string newData = CTempAgentHome::ReadLeavingAccessTime(newcomer);

    ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    EXPECT_TRUE(AsideNames(m_tree.Path()).empty());
    EXPECT_EQ(newData, CTempAgentHome::ReadLeavingAccessTime(moved));
    EXPECT_FALSE(CTempAgentHome::Exists(other));
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[moved]);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[other]);
    for (const auto& entry : codes)
        EXPECT_FALSE(Contains(entry.first, ".skerro-removing.")) << entry.first;
    EXPECT_EQ("2 (1 of them by an earlier attempt of the job)", SummaryValue(m_home.Err(), "files deleted")) << m_home.Err();
    AcceptanceHome::Outcome("a removal cut off with its file aside and its name taken is finished under the path judged");
}

// A user of a folder renames a file of theirs onto the name the job moved a selected file to, at
// the last moment before the job unlinks it there (and, that failing, into the folder the unlink
// acts in). The job makes that last act in a private folder no other account can enter: the
// user's file survives with its data, the selected file and the control file beside it are gone,
// and the delete log names those two, removed, and nothing else.
TEST_F(AcceptanceArchiveDeleteLastCheck, UserFileRenamedOntoTheAsideNameSurvives)
{
    const passwd* user = getpwnam("skerrotest");
    if (!user)
        GTEST_SKIP() << "needs the account skerrotest";
    const long long jobId = 8260;
    const std::string folder = m_tree.At("users");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, chmod(m_tree.Path().c_str(), 0711));
    ASSERT_EQ(0, chown(folder.c_str(), user->pw_uid, user->pw_gid));
    const std::string control = Old("users/control.dat");
    const std::string target = Old("users/target.dat");
    const std::string mine = m_tree.MakeFile("users/mine.txt", 300, time(nullptr), time(nullptr));
    ASSERT_EQ(0, chown(mine.c_str(), user->pw_uid, user->pw_gid));
    const std::string myData = CTempAgentHome::ReadLeavingAccessTime(mine);
    Hook("user-onto-aside:" + mine);
    ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    Hook("");

    ASSERT_TRUE(CTempAgentHome::Exists(mine));
    EXPECT_EQ(myData, CTempAgentHome::ReadLeavingAccessTime(mine));
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_FALSE(CTempAgentHome::Exists(target));
    EXPECT_TRUE(AsideNames(m_tree.Path()).empty());
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[target]);
    EXPECT_EQ(2u, codes.size());
    EXPECT_EQ("2", SummaryValue(m_home.Err(), "files deleted")) << m_home.Err();
    AcceptanceHome::Outcome("a user's file renamed onto the aside name at the last moment survives");
}

// A job is killed with its intent for a file on record, and the file (or its folder) is renamed
// before the rerun: the rerun finishes nothing and counts nothing as removed for a file that still
// exists under another name, and a file moved aside in a folder renamed since gets its name back
// in that folder. A file whose removal the killed job finished is counted once, removed; a control
// file made after the kill is removed by the rerun.
TEST_F(AcceptanceArchiveDeleteLastCheck, RerunCountsRemovedOnlyTheFileItJudged)
{
    struct Row
    {
        const char* name;
        const char* hook;
        // Renames the judged file or its folder; answers where the file is now ("" when gone).
        std::function<std::string(const std::string& judged, const std::string& outside)> rename;
    };
    const std::vector<Row> rows = {
        {"file renamed after its intent", "kill-after-intent:1",
         [](const std::string& judged, const std::string&) {
             const std::string renamed = judged + ".renamed.txt";
             EXPECT_EQ(0, rename(judged.c_str(), renamed.c_str()));
             return renamed;
         }},
        {"folder renamed with the file moved aside", "kill-after-rename:1",
         [](const std::string& judged, const std::string& outside) {
             const std::string folder = judged.substr(0, judged.rfind('/'));
             EXPECT_EQ(0, rename(folder.c_str(), outside.c_str()));
             return outside + judged.substr(judged.rfind('/'));
         }},
        {"removal finished before the kill", "kill-after-unlink:1",
         [](const std::string&, const std::string&) { return std::string(); }},
    };
    long long jobId = 8270;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++jobId;
        const std::string round = std::to_string(jobId);
        const std::string judged = Old("rerun" + round + "/judged.dat");
        const std::string data = CTempAgentHome::ReadLeavingAccessTime(judged);
        // Outside the subclient's content, on the same file system.
        const std::string outside = m_tree.Path() + "-moved" + round;
        Hook(row.hook);
        EXPECT_EQ(-1, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
        Hook("");
        ASSERT_EQ(std::vector<std::string>{judged}, IntentPaths(jobId));
        const std::string now = row.rename(judged, outside);
        const std::string control = Old("rerun" + round + "-control/control.dat");

        ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
        std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
        EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
        EXPECT_FALSE(CTempAgentHome::Exists(control));
        EXPECT_FALSE(CTempAgentHome::Exists(judged));
        if (now.empty())
        {
            EXPECT_EQ(std::vector<std::string>{"0"}, codes[judged]);
        }
        else
        {
            ASSERT_TRUE(CTempAgentHome::Exists(now));
            EXPECT_EQ(data, CTempAgentHome::ReadLeavingAccessTime(now));
            ASSERT_EQ(1u, codes[judged].size());
            EXPECT_NE("0", codes[judged][0]);
        }
        EXPECT_TRUE(AsideNames(m_tree.Path()).empty());
        if (CTempAgentHome::Exists(outside))
        {
            EXPECT_TRUE(AsideNames(outside).empty());
        }
        std::error_code ignored;
        std::filesystem::remove_all(outside, ignored);
    }
    AcceptanceHome::Outcome("a rerun counts as removed only the file its intent judged, wherever it is now");
}

// A selected file with a second name elsewhere: removing its name frees nothing. Its line records
// a size of 0, and the bytes freed are those of the control file alone.
TEST_F(AcceptanceArchiveDeleteLastCheck, HardLinkedFileFreesNoBytes)
{
    const long long jobId = 8280;
    const std::string control = Old("linked/control.dat");
    const std::string target = Old("linked/target.dat");
    const std::string other = m_tree.At("linked/other.name");
    ASSERT_EQ(0, link(target.c_str(), other.c_str()));
    struct stat status = {};
    ASSERT_EQ(0, lstat(control.c_str(), &status));
    const std::string controlBytes = std::to_string((unsigned long long)status.st_blocks * 512);

    ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_FALSE(CTempAgentHome::Exists(target));
    EXPECT_TRUE(CTempAgentHome::Exists(other));
    std::map<std::string, std::vector<std::string>> sizes = RemovedSizes(jobId);
    EXPECT_EQ(std::vector<std::string>{controlBytes}, sizes[control]);
    EXPECT_EQ(std::vector<std::string>{"0"}, sizes[target]);
    EXPECT_EQ(0u, SummaryValue(m_home.Err(), "bytes freed").find(controlBytes + " bytes")) << m_home.Err();
    EXPECT_EQ("2", SummaryValue(m_home.Err(), "files deleted")) << m_home.Err();
}

// Killed right after the unlink of a selected file that has a second name elsewhere: the name
// the job judged is gone, the file lives on under its other name. The rerun records that removal
// once, as removed with no bytes freed (as a removal that is not cut off records it), never as
// not removed; the other name keeps the data, and the control file made after the kill goes.
TEST_F(AcceptanceArchiveDeleteLastCheck, KilledAfterUnlinkingANameOfAHardLinkedFileTheRerunRecordsItRemoved)
{
    const long long jobId = 8290;
    const std::string target = Old("linkkill/target.dat");
    const std::string other = m_tree.At("linkkill/other.name");
    ASSERT_EQ(0, link(target.c_str(), other.c_str()));
    const std::string data = CTempAgentHome::ReadLeavingAccessTime(target);
    Hook("kill-after-unlink:1");
    EXPECT_EQ(-1, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    Hook("");
    ASSERT_FALSE(CTempAgentHome::Exists(target)) << "the killed attempt did not get as far as the unlink";
    ASSERT_EQ(std::vector<std::string>{target}, IntentPaths(jobId));
    const std::string control = Old("linkkill-control/control.dat");

    ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    EXPECT_EQ(data, CTempAgentHome::ReadLeavingAccessTime(other));
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[target]);
    EXPECT_EQ(std::vector<std::string>{"0"}, RemovedSizes(jobId)[target]) << "a name whose file keeps another frees nothing";
    EXPECT_TRUE(AsideNames(m_tree.Path()).empty());
    AcceptanceHome::Outcome("a cut-off removal of one name of a hard-linked file is recorded removed, freeing nothing");
}

// An editor saves over a selected file just before the job moves it aside (the move takes the
// saved file), and saves once more before the job gives that file its name back. The file the
// move took cannot get its name back: it goes back into its own folder under an aside name, where
// its owner reaches it, the failure the job reports says where, and no private folder is left
// holding it. The last save keeps the name, the judged file is not removed, and the control file
// goes.
TEST_F(AcceptanceArchiveDeleteLastCheck, FileThatCannotGetItsNameBackIsLeftInItsFolder)
{
    const long long jobId = 8295;
    const std::string kSavedAgainText = "saved by the editor once more\n";
    const std::string control = Old("twice/control.dat");
    const std::string target = Old("twice/target.dat");
    Hook("save-twice-at-act:" + target);
    EXPECT_LT(0, m_home.Scan(jobId, 2, {"-stub"})) << "the file left aside is a failure\n" << m_home.Err();
    Hook("");

    EXPECT_FALSE(CTempAgentHome::Exists(control));
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
    ASSERT_EQ(1u, codes[target].size());
    EXPECT_NE("0", codes[target][0]);
    EXPECT_EQ(kSavedAgainText, CTempAgentHome::ReadLeavingAccessTime(target));
    const std::vector<std::string> aside = AsideNames(m_tree.Path());
    ASSERT_EQ(1u, aside.size());
    EXPECT_EQ(m_tree.At("twice"), aside[0].substr(0, aside[0].rfind('/'))) << aside[0] << " is not in the file's own folder";
    struct stat status = {};
    ASSERT_EQ(0, lstat(aside[0].c_str(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(kSavedText, CTempAgentHome::ReadLeavingAccessTime(aside[0]));
    const std::string where = "stays under the aside name [" + aside[0].substr(aside[0].rfind('/') + 1) + "] in its folder";
    EXPECT_TRUE(Contains(SummaryValue(m_home.Err(), "failures"), where)) << m_home.Err();
    for (const std::string& path : AcceptanceHome::TreePaths(m_tree.Path()))
        EXPECT_FALSE(Contains(path.substr(0, path.rfind('/')), ".skerro-removing.")) << path << " is in a private folder";
    AcceptanceHome::Outcome("a saved file whose name was taken once more is left in its own folder under an aside name");
}

// As above, with the job killed once the move took the saved file, and the owner saving once more
// before the rerun: the rerun cannot give the saved file its name back either, and leaves it in
// its own folder under an aside name, never in the private folder; the judged file is not counted
// as removed, the last save keeps the name and the control file goes.
TEST_F(AcceptanceArchiveDeleteLastCheck, RerunLeavesAFileThatCannotGetItsNameBackInItsFolder)
{
    const long long jobId = 8297;
    const std::string control = Old("twicekill/control.dat");
    const std::string target = Old("twicekill/target.dat");
    Hook("save-at-act-then-kill:" + target);
    EXPECT_EQ(-1, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    Hook("");
    ASSERT_FALSE(CTempAgentHome::Exists(target)) << "the killed attempt did not move the saved file aside";
    const std::string mine = m_tree.MakeFile("twicekill/target.dat", 300, time(nullptr), time(nullptr));
    const std::string myData = CTempAgentHome::ReadLeavingAccessTime(mine);

    ASSERT_EQ(0, m_home.Scan(jobId, 2, {"-stub"})) << m_home.Err();
    EXPECT_FALSE(CTempAgentHome::Exists(control));
    std::map<std::string, std::vector<std::string>> codes = DeleteLogCodes(jobId);
    EXPECT_EQ(std::vector<std::string>{"0"}, codes[control]);
    ASSERT_EQ(1u, codes[target].size());
    EXPECT_NE("0", codes[target][0]);
    EXPECT_EQ(myData, CTempAgentHome::ReadLeavingAccessTime(target));
    const std::vector<std::string> aside = AsideNames(m_tree.Path());
    ASSERT_EQ(1u, aside.size());
    EXPECT_EQ(m_tree.At("twicekill"), aside[0].substr(0, aside[0].rfind('/'))) << aside[0] << " is not in the file's own folder";
    EXPECT_EQ(kSavedText, CTempAgentHome::ReadLeavingAccessTime(aside[0]));
    for (const std::string& path : AcceptanceHome::TreePaths(m_tree.Path()))
        EXPECT_FALSE(Contains(path.substr(0, path.rfind('/')), ".skerro-removing.")) << path << " is in a private folder";
}
