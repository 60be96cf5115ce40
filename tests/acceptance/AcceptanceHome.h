#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"

// One agent home and one protected tree for an acceptance case, driven only through the programs a
// user runs: skerro-admin defines the subclient, skerro runs scan phases, skerro-admin backup-phase
// does what the phase after a scan does. The work files are read back as a user would read them.
class AcceptanceHome
{
public:
    AcceptanceHome();
    ~AcceptanceHome();
    AcceptanceHome(const AcceptanceHome&) = delete;
    AcceptanceHome& operator=(const AcceptanceHome&) = delete;

    const std::string& Home() const { return m_home.Home(); }
    // The temporary folder that holds the agent home, the tree and anything else of the case.
    const std::string& Base() const { return m_home.Path(); }

    // From now on the programs run as the unprivileged user "nobody", who owns the agent home (the
    // tree keeps its owner), so that permissions apply to the scan as they do to any agent that
    // runs as a user. False when the test does not run as root (the programs then run as the
    // test's own user, for whom permissions apply already) or there is no such user.
    bool RunAsNobody();
    // The protected tree (made empty; the case fills it).
    const std::string& Tree() const { return m_tree; }
    // Mounts an empty tmpfs over the tree, in a mount namespace of the test program's own (made the
    // first time), when the test runs as root; false when it cannot, and the tree stays on the disk
    // of the temporary folder. For a tree of many folders: it goes with one unmount, where a disk
    // that discards what it frees takes milliseconds for each folder removed.
    bool TreeInMemory();
    // Mounts an empty tmpfs over the whole temporary folder of the case (the agent home and the
    // tree, made again empty), as TreeInMemory mounts one; false when it cannot. For a case whose
    // agent home takes much writing and syncing as well (a store of many rows); only before the
    // case made anything there.
    bool CaseInMemory();
    // The job-results folder of subclient `app` ("<realmset>:<number>").
    std::string Results(const std::string& app = "2:17") const;

    // skerro-admin with these arguments; its exit code (output in Out()/Err()).
    int Admin(const std::vector<std::string>& arguments);
    // Defines the client (a subclient names an existing one) unless it is defined already. The
    // definitions run skerro-admin's commands in process (AdminInProcess), or the program itself
    // once the programs run as another user (RunAsNobody).
    bool DefineClient(const std::string& name = "c1");
    // Defines the subclient 2:17 of client c1 (defined first when missing) over the tree, with
    // extra "subclient add" arguments. A fresh home defined as an earlier one of the test program
    // was takes a copy of that one (CTemplateHome), with what the commands printed.
    bool DefineSubclient(const std::vector<std::string>& extra = {});
    // skerro-admin for a definition the case needs as its fixture, run as DefineClient runs it;
    // its exit code (output in Out()/Err()).
    int AdminToDefine(const std::vector<std::string>& arguments);
    // skerro-admin's command run in this process as the program runs it (CServerAdmin::Run, at the
    // program's log level), for tables of what the commands say, whose programs would cost more
    // than their commands: its exit code (output in Out()/Err(); the lines it logged, which the
    // program writes to its log, in AdminLogged()). What the program does around the command (its
    // log file, the folders a failed command made, the note of a new agent home) is Admin's: such
    // a table runs some of its cases through Admin. Never after RunAsNobody.
    int AdminInProcess(const std::vector<std::string>& arguments);
    const std::vector<std::string>& AdminLogged() const { return m_adminLogged; }
    // skerro-admin for case `index` of such a table: the program itself (Admin) for every eighth
    // case, whose exit code and words must be those of the command, else the command in process.
    int AdminOfCase(size_t index, const std::vector<std::string>& arguments);
    // DefineSubclient for case `index` of such a table, its commands run as AdminOfCase runs them.
    bool DefineSubclientOfCase(size_t index, const std::vector<std::string>& extra = {});
    // Runs the scan phase of job `jobId` at a backup level (1 full, 2 incremental, 4
    // differential) with extra job options (they come first, so an extra "-a" wins); skerro's
    // exit code. As the job manager would, it gives a job after a finished one the reference time
    // of that one ("-r") and the ids of the last full and incremental jobs ("-lf", "-li").
    int Scan(long long jobId, int level, const std::vector<std::string>& extra = {});
    // From now on Scan starts skerro through this program and its arguments (skerro's own command
    // line follows them); empty: skerro itself.
    void SetScanLauncher(const std::vector<std::string>& launcher) { m_launcher = launcher; }
    // Runs the scan phase as Scan does (no launcher), with its log at level 10 on a pipe that is
    // read until `text` has been logged `times` times; then skerro is killed (SIGKILL). True when
    // the text was seen and skerro died of the kill (it had not ended by itself). Extra job
    // options as for Scan.
    bool ScanKilledOnceLogged(long long jobId, int level, const std::string& text, int times = 1,
                              const std::vector<std::string>& extra = {});
    // The same scan phase through the test host skerro-test with a test-kind fixture (for job
    // kinds the product refuses on this platform), started through the launcher as Scan starts
    // skerro; its exit code.
    int TestKindScan(const std::string& fixture, long long jobId, int level, const std::vector<std::string>& extra = {});
    // The command lines Scan and TestKindScan run (without a launcher), for a run stopped at a step
    // (CHsmStepRun).
    std::vector<std::string> ScanCommand(long long jobId, int level, const std::vector<std::string>& extra = {}) const;
    std::vector<std::string> TestKindScanCommand(const std::string& fixture, long long jobId, int level,
                                                 const std::vector<std::string>& extra = {}) const;
    // From now on TestKindScan runs this copy of skerro-test (empty: the built one).
    void SetTestHostProgram(const std::string& program) { m_testHost = program; }
    // Makes the agent home, empty, as skerro-admin makes it when it first stores something
    // (skerro-hsm makes none); true when it is there.
    bool MakeHome();
    // skerro-hsm with these arguments; its exit code.
    int Hsm(const std::vector<std::string>& arguments);
    // skerro with exactly these arguments (no job options added); its exit code.
    int Skerro(const std::vector<std::string>& arguments);
    // The phase after the scan of job `jobId`: the scan's image becomes the previous image, and
    // the job counts as the last finished job of its level.
    bool FinishBackupPhase(long long jobId, int level);
    // The reference time the last finished job handed on (0 before any).
    long long LastReferenceTime() const { return m_llReference; }

    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

    // The journal of a job without its run headers.
    std::vector<std::string> Journal(long long jobId) const;
    // The journal lines of a job that record one call ("<call> ...").
    std::vector<std::string> JournalCalls(long long jobId, const std::string& call) const;
    // The log lines of one job (skerro's log holds every job's).
    std::vector<std::string> JobLog(long long jobId) const;
    // The lines, each followed by a line feed (for failure messages).
    static std::string Joined(const std::vector<std::string>& lines);
    // Whether a line of `lines` holds `text`.
    static bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text);
    // How often the part stands in the text (overlapping places counted).
    static size_t CountOf(const std::string& text, const std::string& part);
    // The decoded source paths of every item line of the collect files of this level
    // ("CollectTot<n>.qdf" for 1, "CollectInc<n>.qdf" otherwise) of subclient `app`, with how
    // often each appears; markers ("??D", "?f?" ...) are returned apart in `markers` as
    // "<marker><decoded path>". A hard-link record ("# <ino> <dev> <ctime> <size> <path>") of a
    // hard-link part merged into a collect file counts as its path.
    std::map<std::string, int> CollectedPaths(int level, std::vector<std::string>* markers = nullptr,
                                              const std::string& app = "2:17") const;
    // The same item paths per collect file of this level, keyed by the file's name
    // ("CollectTot1.qdf", ...): which output group an item went to.
    std::map<std::string, std::map<std::string, int>> CollectedPathsByFile(int level,
                                                                          const std::string& app = "2:17") const;
    // The same per file, read from another folder (a job's own results folder).
    static std::map<std::string, std::map<std::string, int>> CollectedPathsByFileIn(const std::string& folder, int level);
    // The same as CollectedPaths, read from another folder (a copy of a results folder).
    static std::map<std::string, int> CollectedPathsIn(const std::string& folder, int level,
                                                       std::vector<std::string>* markers = nullptr);
    // Every path below `root`, the root included (links are listed, not followed); empty when a
    // folder below it cannot be read.
    static std::set<std::string> TreePaths(const std::string& root);
    // Fills the file system of the folder: one file ("filler") written until the write is
    // refused; empty when the file system is full, else what stopped it.
    static std::string FillFileSystem(const std::string& folder);
    // The volume of each collect file as "MountConfig.xml" of subclient `app` names it: the
    // collect file's name ("CollectTot1.qdf", ...) -> its "mountPath". The scan names "/" whatever
    // volume the tree is on: without content there, a collect file of its own takes the folders
    // above the tree and the subclient's own files.
    std::map<std::string, std::string> CollectFileVolumes(const std::string& app = "2:17") const;
    // Removes the incremental collect files ("CollectInc*") of subclient `app`, as the backup phase
    // of a finished job takes them: the next job's are then the only ones CollectedPaths reads.
    // False (with the cause in the test's output) when one cannot be removed.
    bool RemoveIncrementalCollectFiles(const std::string& app = "2:17") const;
    // The lines of the job's failure list "scan_Failures.qdf" (empty when there is none).
    std::vector<std::string> FailureLines() const;
    // Whether the job's failure list names `path` with a failure whose text holds `words`.
    bool FailureNames(const std::string& path, const std::string& words) const;

    // A one-line account of the case for the person reading the test output; printed only while
    // the case has not failed.
    static void Outcome(const std::string& text);
    // Returns once the wall clock has passed into the next second. The reference time of a scan
    // is its start in whole seconds, and an item whose change time lies in that second counts as
    // changed (the safe side): changes made before this call are older than the next scan. In a
    // case of a table run by CCaseTurns the wait is shared by the table's cases.
    static void LetTheSecondPass();

private:
    // Runs a program (as the case's user, see RunAsNobody) into Out()/Err(); its exit code. What
    // it printed on standard error must not show code locations (they belong in the log).
    int Run(const std::vector<std::string>& argv);
    // Runs the program (with its own arguments) as ScanKilledOnceLogged runs skerro.
    bool KilledOnceLogged(const std::vector<std::string>& program, long long jobId, int level, const std::string& text,
                          int times, const std::vector<std::string>& extra);
    // Defines client c1 when missing and the subclient (see DefineSubclient) with this skerro-admin.
    bool Define(const std::vector<std::string>& extra, const std::function<int(const std::vector<std::string>&)>& admin);
    // The key of the kept home a definition with these "subclient add" arguments may copy; empty
    // when the programs must run.
    std::string TemplateKey(const std::vector<std::string>& extra) const;
    // The job options of a scan phase (see Scan) after the program's own arguments.
    std::vector<std::string> ScanArguments(std::vector<std::string> argv, long long jobId, int level,
                                           const std::vector<std::string>& extra) const;
    // The names of the collect files of this level in the results folder.
    static std::vector<std::string> CollectFileNames(const std::string& folder, int level);
    // Adds the item lines of one collect file to `paths`, its markers to `markers`.
    static void ReadCollectFile(const std::string& file, std::map<std::string, int>& paths,
                                std::vector<std::string>* markers);

    CTempAgentHome m_home;
    std::string m_tree;
    std::string m_out;
    std::string m_err;
    bool m_bAsUser = false;
    long long m_llReference = 0;
    long long m_llLastFull = 0;
    long long m_llLastIncremental = 0;
    RunAsUser m_user = {0, 0};
    bool m_bTreeMounted = false;
    bool m_bCaseMounted = false;
    std::vector<std::string> m_adminLogged;
    std::vector<std::string> m_launcher;
    std::string m_testHost;
};

// The value of one line of skerro's summary ("  <label>  <value>"), or "" when it has none.
std::string SummaryValue(const std::string& err, const std::string& label);
