/*
 * Gives an acceptance case a temporary agent home and a tree, runs the skerro programs on them and
 * parses the work files they leave into sets and maps a test can compare. The usual path is
 * DefineSubclient, then Scan, then FinishBackupPhase, which stores the reference time and job id
 * that ScanArguments puts into the next scan's options. Run starts the programs and leaves their
 * output in m_out and m_err; AdminInProcess fills the same two strings without a program, while a
 * scan that is to be killed gets its own child and pipe. RunAsNobody switches the later runs and
 * definitions to another user. The in-memory mounts hide what lay under them, so they come before
 * a case fills its folders.
 */
#include "AcceptanceHome.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CCaseTurns.h"
#include "CTemplateHome.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/ScanEngine/CFailureListLine.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CBackupPhaseScanLock.h"
#include "Scan/Unix/HCollectLine.h"
#include "support/CLogCapture.h"
#include "support/RunProgram.h"
#include "support/StderrLocations.h"

#if !defined(SKERRO_PRODUCT_PROGRAM) || !defined(SKERRO_ADMIN_PROGRAM)
#error "SKERRO_PRODUCT_PROGRAM (skerro) and SKERRO_ADMIN_PROGRAM (skerro-admin) name the programs"
#endif

namespace
{
// The compare is clipped at the end of the text, so a text shorter than the prefix is unequal and
// nothing throws.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The level skerro-admin logs at (Host/skerro-admin.cpp): the lines it writes to its log.
const int kAdminLogLevel = -1;

// Whether the test program has a mount namespace of its own (made by the first call), whose
// mounts show nowhere else.
bool OwnMountNamespace()
{
    // The static keeps the first answer for the whole process, a failure too, so neither call is
    // repeated. A new namespace starts with the propagation of the old one: without the recursive
    // MS_SLAVE, a mount made here under a shared mount would also appear outside the test program.
    static const bool bOwn =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) == 0;
    return bOwn;
}
}  // namespace

AcceptanceHome::AcceptanceHome() : m_home("skerro_acceptance", "home")
{
    // The tree lies inside Base(), so a mount over Base() hides it, and CaseInMemory has to make
    // it again.
    m_tree = m_home.Path() + "/tree";
    ::mkdir(m_tree.c_str(), 0755);
}

AcceptanceHome::~AcceptanceHome()
{
    // The temporary folder goes with the object's last member: the tree's file system first.
    if (m_bTreeMounted)
        ::umount2(m_tree.c_str(), MNT_DETACH);
    // TreeInMemory may follow CaseInMemory, and the tree's mount then sits inside this one, so the
    // inner one goes first. MNT_DETACH takes a mount out of the path even while something there is
    // still open, where a plain unmount would fail as busy.
    if (m_bCaseMounted)
        ::umount2(Base().c_str(), MNT_DETACH);
}

bool AcceptanceHome::TreeInMemory()
{
    // The user is checked first, so a run without root never tries to leave the shared namespace.
    if (::geteuid() != 0 || !OwnMountNamespace())
        return false;
    // The flag records just what the destructor has to undo: after a failed mount it stays false
    // and the folder on disk remains in use.
    m_bTreeMounted = ::mount("tmpfs", m_tree.c_str(), "tmpfs", 0, "mode=0755") == 0;
    return m_bTreeMounted;
}

bool AcceptanceHome::CaseInMemory()
{
    struct stat status;
    // A tree mounted already is refused, since a mount over Base() would hide it and the
    // destructor could no longer reach it by its path.
    if (::geteuid() != 0 || m_bTreeMounted || ::lstat(Base().c_str(), &status) != 0 || !OwnMountNamespace())
        return false;
    char mode[16];
    // The new root takes the permissions of the folder it covers. A st_mode of 040700 is masked to
    // 0700, which gives "mode=0700"; without the option tmpfs would choose a mode of its own.
    std::snprintf(mode, sizeof(mode), "mode=%04o", unsigned(status.st_mode & 07777));
    // The flag is set before the tree is made, so the mount is undone even when that mkdir fails
    // and the method returns false.
    m_bCaseMounted = ::mount("tmpfs", Base().c_str(), "tmpfs", 0, mode) == 0;
    // The tree as the constructor made it.
    return m_bCaseMounted && ::mkdir(m_tree.c_str(), 0755) == 0;
}

std::string AcceptanceHome::Results(const std::string& app) const
{
    std::string folder = app;
    // For "2:17" the folder is "2_17" under JobResults. The name must hold a colon: without one,
    // find gives npos and replace throws std::out_of_range.
    folder.replace(folder.find(':'), 1, "_");
    return Home() + "/JobResults/" + folder;
}

int AcceptanceHome::Admin(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {SKERRO_ADMIN_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Run(argv);
}

int AcceptanceHome::Run(const std::vector<std::string>& argv)
{
    // A null user means the test's own user. The list must not be empty, because its first element
    // also names the program in the check of its standard error; with a launcher set, that is the
    // launcher.
    const int code = RunProgram(argv, m_out, m_err, m_bAsUser ? &m_user : nullptr);
    ExpectNoSourceLocations(argv.front(), m_err);
    return code;
}

bool AcceptanceHome::RunAsNobody()
{
    if (::geteuid() != 0)
        return false;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return false;
    m_user = {nobody->pw_uid, nobody->pw_gid};
    // The case's folder and the agent home (everything but the tree) become the user's.
    auto own = [&](const char* path, const struct stat*, int, FTW* walk) {
        (void)walk;
        const std::string text = path;
        // The character after the prefix must end a path component: "<base>/tree" and
        // "<base>/tree/a" keep their owner, while "<base>/tree2" changes hands.
        if (text.compare(0, m_tree.size(), m_tree) == 0 && (text.size() == m_tree.size() || text[m_tree.size()] == '/'))
            return 0;
        // lchown changes a link itself and not its target. A result other than 0 makes nftw stop
        // and return it, so one failed change ends the walk.
        return ::lchown(path, m_user.uid, m_user.gid) == 0 ? 0 : 1;
    };
    // nftw takes a plain function pointer and has no argument for context, so the capturing lambda
    // is reached through this pointer. It is set anew in each call, because the lambda it points
    // to lives no longer than the call.
    static thread_local decltype(own)* s_own = nullptr;
    s_own = &own;
    // FTW_PHYS reports links without following them; otherwise a link could lead the walk out of
    // the case's folder and change owners there.
    const int walked = ::nftw(Base().c_str(), [](const char* p, const struct stat* s, int f, FTW* w) { return (*s_own)(p, s, f, w); },
                              32, FTW_PHYS);
    if (walked != 0)
        return false;
    // Set last: when a step before it fails, the programs go on running as the test's user, even
    // if some files have changed owner by then.
    m_bAsUser = true;
    return true;
}

bool AcceptanceHome::DefineClient(const std::string& name)
{
    return CTempAgentHome::Exists(Home() + "/Server/clients/" + name + ".json") ||
           AdminToDefine({"client", "add", "--name", name}) == 0;
}

int AcceptanceHome::AdminToDefine(const std::vector<std::string>& arguments)
{
    // The definitions are the cases' fixtures: the programs' start would cost more than the
    // commands. skerro-admin's own tests run the programs.
    return m_bAsUser ? Admin(arguments) : AdminInProcess(arguments);
}

bool AcceptanceHome::DefineSubclient(const std::vector<std::string>& extra)
{
    // The key must be taken before the definition runs. Afterwards the home exists, TemplateKey
    // would return an empty string, and the new home would never be kept for later cases.
    const std::string key = TemplateKey(extra);
    if (!key.empty() && CTemplateHome::Copy(key, Base(), Home(), m_out, m_err))
        return true;
    if (!Define(extra, [this](const std::vector<std::string>& arguments) { return AdminToDefine(arguments); }))
        return false;
    if (!key.empty())
        CTemplateHome::Keep(key, Base(), Home(), m_out, m_err);
    return true;
}

bool AcceptanceHome::DefineSubclientOfCase(size_t index, const std::vector<std::string>& extra)
{
    // No kept home is looked for here, so the commands do run. Both commands get the same index:
    // with 8 both start the program, with 3 both run in process.
    return Define(extra, [this, index](const std::vector<std::string>& arguments) { return AdminOfCase(index, arguments); });
}

bool AcceptanceHome::Define(const std::vector<std::string>& extra,
                            const std::function<int(const std::vector<std::string>&)>& admin)
{
    if (!CTempAgentHome::Exists(Home() + "/Server/clients/c1.json") && admin({"client", "add", "--name", "c1"}) != 0)
        return false;
    std::vector<std::string> arguments = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", m_tree};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return admin(arguments) == 0;
}

int AcceptanceHome::AdminOfCase(size_t index, const std::vector<std::string>& arguments)
{
    // Indexes 0, 8, 16 and so on start the program, so even a table with a single case runs it
    // once.
    return index % 8 == 0 ? Admin(arguments) : AdminInProcess(arguments);
}

std::string AcceptanceHome::TemplateKey(const std::vector<std::string>& extra) const
{
    // A copy stands for the programs only where they would do the same: in a home not made yet,
    // the one SKERRO_HOME names, as the test's user, over a tree that is a folder (the programs
    // look at the content), with options that name nothing of the case's own folder.
    struct stat status;
    const char* named = ::getenv("SKERRO_HOME");
    if (m_bAsUser || !named || Home() != named || CTempAgentHome::Exists(Home()) || ::lstat(m_tree.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        return std::string();
    std::string key = "subclient";
    for (const std::string& argument : extra)
    {
        if (argument.find(Base()) != std::string::npos)
            return std::string();
        // The line feed keeps argument borders in the key: {"ab"} gives "subclient\nab" and {"a",
        // "b"} gives "subclient\na\nb", so the two never share a copy.
        key += '\n' + argument;
    }
    return key;
}

int AcceptanceHome::AdminInProcess(const std::vector<std::string>& arguments)
{
    EXPECT_FALSE(m_bAsUser) << "a command run in process runs as the test's user, not as the case's";
    // As the program runs it: the lines it logs are those of its level, the promotion of a scan's
    // work takes the subclient's scan lock.
    CBackupPhaseScanLock::Install();
    CLogCapture log(kAdminLogLevel);
    // The input is empty, so a command that reads from it meets the end at once instead of waiting
    // on the test's terminal.
    std::istringstream in;
    std::ostringstream out, err;
    const int code = CServerAdmin::Run(arguments, in, out, err);
    m_out = out.str();
    m_err = err.str();
    // Holds the lines of the latest command run in process. Admin does not touch it, so after a
    // case that AdminOfCase gave to the program, AdminLogged() still shows an earlier command.
    m_adminLogged.clear();
    for (const CLogCapture::Line& line : log.Lines())
        m_adminLogged.push_back(line.text);
    ExpectNoSourceLocations(SKERRO_ADMIN_PROGRAM, m_err);
    return code;
}

std::vector<std::string> AcceptanceHome::ScanArguments(std::vector<std::string> argv, long long jobId, int level,
                                                       const std::vector<std::string>& extra) const
{
    // The extra options come first and replace the defaults of the same name: a job refuses an
    // option given twice, so an extra "-a" stands instead of the subclient's.
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<std::pair<std::string, std::string>> defaults = {
        {"-vm", "Instance001"}, {"-j", std::to_string(jobId)}, {"-jt", "token"}, {"-cn", "c1"}, {"-a", "2:17"}, {"-f", std::to_string(level)}};
    // A full scan gets no reference time, and 0 stands for none yet. After FinishBackupPhase(5, 1)
    // with a reference of 1700000000, Scan(6, 2) adds "-r 1700000000" and "-lf 5", but no "-li".
    if (level != 1 && m_llReference != 0)
        defaults.emplace_back("-r", std::to_string(m_llReference));
    if (m_llLastFull != 0)
        defaults.emplace_back("-lf", std::to_string(m_llLastFull));
    if (m_llLastIncremental != 0)
        defaults.emplace_back("-li", std::to_string(m_llLastIncremental));
    // Each default is dropped as a pair: an extra {"-a", "2:18"} leaves out both "-a" and "2:17".
    // The search looks at every element of extra, so a value spelled like an option would also
    // drop that default.
    for (const auto& option : defaults)
        if (std::find(extra.begin(), extra.end(), option.first) == extra.end())
            argv.insert(argv.end(), {option.first, option.second});
    return argv;
}

std::vector<std::string> AcceptanceHome::ScanCommand(long long jobId, int level, const std::vector<std::string>& extra) const
{
    return ScanArguments({SKERRO_PRODUCT_PROGRAM}, jobId, level, extra);
}

std::vector<std::string> AcceptanceHome::TestKindScanCommand(const std::string& fixture, long long jobId, int level,
                                                             const std::vector<std::string>& extra) const
{
    const std::string program = m_testHost.empty() ? std::string(SKERRO_TEST_HOST_PROGRAM) : m_testHost;
    return ScanArguments({program, "--test-kind", fixture}, jobId, level, extra);
}

int AcceptanceHome::Scan(long long jobId, int level, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = m_launcher;
    const std::vector<std::string> scan = ScanCommand(jobId, level, extra);
    argv.insert(argv.end(), scan.begin(), scan.end());
    return Run(argv);
}

int AcceptanceHome::TestKindScan(const std::string& fixture, long long jobId, int level, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = m_launcher;
    const std::vector<std::string> scan = TestKindScanCommand(fixture, jobId, level, extra);
    argv.insert(argv.end(), scan.begin(), scan.end());
    return Run(argv);
}

bool AcceptanceHome::MakeHome()
{
    // A home that exists already counts as made. Once it is there, DefineSubclient no longer takes
    // a copy of a kept home and runs the commands instead.
    return ::mkdir(Home().c_str(), 0750) == 0 || errno == EEXIST;
}

int AcceptanceHome::Hsm(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {SKERRO_HSM_TOOL_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Run(argv);
}

bool AcceptanceHome::ScanKilledOnceLogged(long long jobId, int level, const std::string& text, int times,
                                          const std::vector<std::string>& extra)
{
    return KilledOnceLogged({SKERRO_PRODUCT_PROGRAM}, jobId, level, text, times, extra);
}

bool AcceptanceHome::KilledOnceLogged(const std::vector<std::string>& program, long long jobId, int level, const std::string& text,
                                      int times, const std::vector<std::string>& extra)
{
    // The log goes to standard error ("--log-file -").
    std::vector<std::string> options = extra;
    // These go in with the extra options, ahead of the defaults. The caller must not pass either
    // of them as well, since a job refuses an option given twice.
    options.insert(options.end(), {"--log-level", "10", "--log-file", "-"});
    const std::vector<std::string> arguments = ScanArguments(program, jobId, level, options);
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        return false;
    const int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Without /dev/null nothing is started, and the -1 takes the same way out as a failed start,
    // so both ends of the pipe are closed in either case.
    const pid_t pid = nullFd < 0 ? -1 : StartProgram(arguments, nullFd, errPipe[1]);
    if (nullFd >= 0)
        close(nullFd);
    // The test must give up its own writing end. While it held one, read would never report the
    // end of the stream, and a scan that finished without logging the text would leave the loop
    // waiting forever.
    close(errPipe[1]);
    if (pid < 0)
    {
        close(errPipe[0]);
        return false;
    }
    // Once the text was seen often enough, nothing more is read: the scan soon blocks on its next
    // log line, and the kill finds it where it was.
    std::string seen;
    size_t searchFrom = 0;
    int found = 0;
    char buffer[4096];
    ssize_t n = 0;
    // Leaves when the text was seen often enough, or when read gives 0 or an error because the
    // output has ended; in the latter case found stays below times and the result is false.
    while (found < times && (n = read(errPipe[0], buffer, sizeof(buffer))) > 0)
    {
        seen.append(buffer, size_t(n));
        size_t at = 0;
        while (found < times && (at = seen.find(text, searchFrom)) != std::string::npos)
        {
            ++found;
            searchFrom = at + text.size();
        }
        // Only a tail that may hold the start of the next text is kept.
        const size_t partial = seen.size() >= text.size() ? seen.size() - text.size() + 1 : 0;
        // With a text of 4 characters and 100 read without a match, partial is 97 and the last 3
        // stay: too few for a whole match, enough for one split over two reads. After a match
        // ending at 98, the cut is at 98, so no character is counted twice.
        seen.erase(0, std::max(searchFrom, partial));
        searchFrom = 0;
    }
    // A scan that ended by itself is not reaped yet, so its process id cannot belong to another
    // process by now.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(errPipe[0]);
    // The wait status tells the two endings apart: a scan that logged the text but exited before
    // the kill reached it gives false.
    return found == times && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int AcceptanceHome::Skerro(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {SKERRO_PRODUCT_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Run(argv);
}

bool AcceptanceHome::FinishBackupPhase(long long jobId, int level)
{
    // A failure returns before the stored numbers change, so the next scan still gets the options
    // of the last job that finished.
    if (Admin({"backup-phase", "--app", "2:17", "--level", std::to_string(level)}) != 0)
        return false;
    // The reference time the scan handed on: " -r <seconds>" of its phase text.
    for (const std::string& line : Journal(jobId))
    {
        // Of a line with " -r 1700000000 -x", the number is read from 4 characters after the match
        // up to the next space. The last such line of the journal wins; without one the earlier
        // reference time stays.
        const size_t at = line.find(" -r ");
        if (line.compare(0, 17, "concatPhaseParams") == 0 && at != std::string::npos)
            m_llReference = std::atoll(line.c_str() + at + 4);
    }
    (level == 1 ? m_llLastFull : m_llLastIncremental) = jobId;
    return true;
}

std::vector<std::string> AcceptanceHome::Journal(long long jobId) const { return CJobJournal::ReadLines(jobId); }

std::vector<std::string> AcceptanceHome::JobLog(long long jobId) const
{
    std::vector<std::string> lines;
    // The spaces on both sides keep job 5 from taking the lines of jobs 15 or 52.
    const std::string mark = " " + std::to_string(jobId) + " ";
    for (const std::string& line : CTempAgentHome::ReadLines(Home() + "/Log/skerro.log"))
        if (line.find(mark) != std::string::npos)
            lines.push_back(line);
    return lines;
}

std::string AcceptanceHome::Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

bool AcceptanceHome::AnyLineHas(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> AcceptanceHome::JournalCalls(long long jobId, const std::string& call) const
{
    std::vector<std::string> calls;
    // The space belongs to the comparison, so a call is not mistaken for a longer one that starts
    // with the same letters.
    for (const std::string& line : Journal(jobId))
        if (line.compare(0, call.size() + 1, call + " ") == 0)
            calls.push_back(line);
    return calls;
}

std::vector<std::string> AcceptanceHome::CollectFileNames(const std::string& folderPath, int level)
{
    const std::string base = level == 1 ? "CollectTot" : "CollectInc";
    std::vector<std::string> names;
    DIR* folder = ::opendir(folderPath.c_str());
    if (!folder)
        return names;
    while (dirent* entry = ::readdir(folder))
    {
        const std::string name = entry->d_name;
        // The length check asks for at least one digit. In "CollectTot12.qdf" the first character
        // after the base that is no digit is at 12, which is 16 - 4, so it fits; "CollectTot.qdf"
        // is too short, and in "CollectTot1_a.qdf" the digits stop at 11 instead of 13.
        if (StartsWith(name, base) && name.size() > base.size() + 4 && name.compare(name.size() - 4, 4, ".qdf") == 0 &&
            name.find_first_not_of("0123456789", base.size()) == name.size() - 4)
            names.push_back(name);
    }
    ::closedir(folder);
    return names;
}

void AcceptanceHome::ReadCollectFile(const std::string& file, std::map<std::string, int>& paths,
                                     std::vector<std::string>* markers)
{
    for (const std::string& line : CTempAgentHome::ReadLines(file))
    {
        std::string start, path;
        bool hasSize = false;
        uint64_t size = 0;
        if (StartsWith(line, "?") || StartsWith(line, "%"))
        {
            if (markers)
            {
                const size_t cut = StartsWith(line, "??") ? (StartsWith(line, "??CD") ? 4 : 3) : 3;
                std::string decoded;
                CCollectLineCodec::Decode(line.substr(cut), decoded);
                markers->push_back(line.substr(0, cut) + decoded);
            }
            continue;
        }
        // A hard-link part merged in ("H" in Merged_split_config) holds "# /" and records
        // "# <ino> <dev> <ctime> <size> <path>": the record names its path.
        if (StartsWith(line, "#"))
        {
            std::vector<std::string> fields;
            parseHCollectLine(line, fields);
            if (fields.size() == 6 && fields[0] == "#")
                ++paths[decodeFileName(fields[5])];
            continue;
        }
        // A line the codec does not accept is passed over without failing the test. The count goes
        // up over all files read into the same map, so an item found in two collect files shows as
        // 2.
        if (CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size))
            ++paths[path];
    }
}

std::map<std::string, int> AcceptanceHome::CollectedPaths(int level, std::vector<std::string>* markers,
                                                          const std::string& app) const
{
    return CollectedPathsIn(Results(app), level, markers);
}

std::set<std::string> AcceptanceHome::TreePaths(const std::string& root)
{
    // Listed in process (a program per listing costs more than the listing): no link is followed.
    std::set<std::string> paths;
    struct stat status;
    if (::lstat(root.c_str(), &status) != 0)
        return paths;
    paths.insert(root);
    std::vector<std::string> folders;
    if (S_ISDIR(status.st_mode))
        folders.push_back(root);
    while (!folders.empty())
    {
        const std::string folder = folders.back();
        folders.pop_back();
        DIR* dir = ::opendir(folder.c_str());
        // One unreadable folder empties the whole result, so a partial list cannot pass for the
        // full tree.
        if (!dir)
            return std::set<std::string>();
        while (const dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "/" + name;
            paths.insert(path);
            // Some file systems leave the type unknown, and lstat then decides. A link to a folder
            // is neither case, so it is listed but not entered, which also keeps link loops out.
            if (entry->d_type == DT_DIR ||
                (entry->d_type == DT_UNKNOWN && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)))
                folders.push_back(path);
        }
        ::closedir(dir);
    }
    return paths;
}

std::map<std::string, int> AcceptanceHome::CollectedPathsIn(const std::string& folder, int level,
                                                            std::vector<std::string>* markers)
{
    std::map<std::string, int> paths;
    for (const std::string& name : CollectFileNames(folder, level))
        ReadCollectFile(folder + "/" + name, paths, markers);
    return paths;
}

std::map<std::string, std::map<std::string, int>> AcceptanceHome::CollectedPathsByFile(int level,
                                                                                       const std::string& app) const
{
    return CollectedPathsByFileIn(Results(app), level);
}

std::map<std::string, std::map<std::string, int>> AcceptanceHome::CollectedPathsByFileIn(const std::string& folder, int level)
{
    std::map<std::string, std::map<std::string, int>> files;
    for (const std::string& name : CollectFileNames(folder, level))
        ReadCollectFile(folder + "/" + name, files[name], nullptr);
    return files;
}

std::map<std::string, std::string> AcceptanceHome::CollectFileVolumes(const std::string& app) const
{
    std::map<std::string, std::string> volumes;
    const std::string xml = CTempAgentHome::ReadFile(Results(app) + "/MountConfig.xml");
    const std::string mountKey = "mountPath=\"";
    const std::string fileOpen = "<collectFile>";
    const std::string fileClose = "</collectFile>";
    for (size_t at = xml.find(mountKey); at != std::string::npos;)
    {
        at += mountKey.size();
        const std::string volume = xml.substr(at, xml.find('"', at) - at);
        const size_t next = xml.find(mountKey, at);
        // A collect file belongs to the nearest mountPath before it, so the search stops at the
        // next one. For the last volume next is npos, and the end of the text is the limit.
        for (size_t file = xml.find(fileOpen, at); file < next && file != std::string::npos;
             file = xml.find(fileOpen, file))
        {
            file += fileOpen.size();
            const std::string path = xml.substr(file, xml.find(fileClose, file) - file);
            const std::string name = path.substr(path.rfind('/') + 1);
            // The emplace inside the check is what fills the map. A name met a second time fails
            // the test, and the first volume stays.
            EXPECT_TRUE(volumes.emplace(name, volume).second) << name << " named for two volumes\n" << xml;
        }
        at = next;
    }
    return volumes;
}

std::vector<std::string> AcceptanceHome::FailureLines() const { return CTempAgentHome::ReadLines(Results() + "/scan_Failures.qdf"); }

bool AcceptanceHome::FailureNames(const std::string& path, const std::string& words) const
{
    for (const std::string& line : FailureLines())
    {
        std::string described;
        // The path must be followed by ": ", so a failure of "/a/b" does not count for "/a".
        if (CFailureListLine::Describe(line, described) && described.compare(0, path.size() + 2, path + ": ") == 0 &&
            described.find(words) != std::string::npos)
            return true;
    }
    return false;
}

void AcceptanceHome::Outcome(const std::string& text)
{
    // An account of a case that failed would claim what did not happen.
    if (!::testing::Test::HasFailure())
        std::printf("[ outcome  ] %s\n", text.c_str());
}

bool AcceptanceHome::RemoveIncrementalCollectFiles(const std::string& app) const
{
    const std::string folder = Results(app);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
    {
        ADD_FAILURE() << folder << ": " << std::strerror(errno);
        return false;
    }
    // The names are gathered before anything is removed, because it is unspecified what readdir
    // returns for entries that vanish while the folder is being read.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
        if (std::string(entry->d_name).compare(0, 10, "CollectInc") == 0)
            names.push_back(entry->d_name);
    ::closedir(dir);
    bool bRemoved = true;
    for (const std::string& name : names)
        if (::unlink((folder + "/" + name).c_str()) != 0)
        {
            ADD_FAILURE() << folder << "/" << name << ": " << std::strerror(errno);
            bRemoved = false;
        }
    return bRemoved;
}

void AcceptanceHome::LetTheSecondPass() { CCaseTurns::LetTheSecondPass(); }

std::string SummaryValue(const std::string& err, const std::string& label)
{
    const size_t at = err.find("\n  " + label + " ");
    if (at == std::string::npos)
        return std::string();
    // The 3 covers the line feed and the two spaces. In "\n  Items  12\n" the match is at 0, the
    // search starts at 8, and the value runs from 10 to 12, giving "12". The leading line feed
    // also means that the very first line of the text is never matched.
    const size_t start = err.find_first_not_of(' ', at + 3 + label.size());
    if (start == std::string::npos)
        return std::string();
    const size_t end = err.find('\n', start);
    return err.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string AcceptanceHome::FillFileSystem(const std::string& folder)
{
    // O_EXCL refuses a filler that is there already, so a second call for the same folder reports
    // that instead of writing.
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return std::string("cannot make the filler: ") + std::strerror(errno);
    const std::string block(4096, 'x');
    // A nearly full file system may take part of a block; that still counts as progress, and the
    // next write then fails and sets errno.
    while (::write(fd, block.data(), block.size()) > 0)
    {
    }
    // Saved at once, since close may change errno.
    const int written = errno;
    ::close(fd);
    return written == ENOSPC ? std::string() : std::string("the filler stopped: ") + std::strerror(written);
}

size_t AcceptanceHome::CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Moving on by one character finds "aa" twice in "aaa"; the count in KilledOnceLogged skips
    // the whole match and would find it once.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
