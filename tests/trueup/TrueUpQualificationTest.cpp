/*
 * Asks CUnixTrueUpJobHandle, through IsJobQualifiedForRunningTrueUp alone, whether a job runs a
 * true-up, and checks the outputs, the reference time it keeps and what becomes of the state file.
 * Input comes from three places: settings written to the bag, the configuration given to the
 * handle, and a state file on disk. They are put in place before the question is asked. One test
 * walks a table of rules and their precedence, one damages the state file in several ways, and the
 * last reads the log.
 */
#include <ctime>
#include <filesystem>
#include <functional>

#include "Scan/Unix/CUnixTrueUpJobHandle.h"
#include "Base/FXWin32Error.h"
#include "trueup/TrueUpFixture.h"

using namespace trueup;

namespace
{
// The handle with its results folder set, so the qualification can be asked on its own.
class QualifyingHandle : public CUnixTrueUpJobHandle
{
public:
    QualifyingHandle(const _TrueUpConfig_& config, const std::string& results) : CUnixTrueUpJobHandle(config)
    {
        m_strResultsFolder = results;
        // No rule produces 4242, so it works as a marker: a row expecting "kept" finds it
        // untouched, while "0" and "state" show that the call replaced it.
        m_ullLastTrueUpRefTime = 4242;
    }
};

// The state file's text; "<missing>" when there is none, so a step that makes or removes it shows.
std::string StateText(const std::string& path)
{
    // Only the file-not-found code becomes "<missing>". Any other read error is reported as a test
    // failure, so an unreadable file cannot pass as an absent one.
    std::string text;
    const CZuError error = FXFile::ReadWholeFile(path, text);
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return "<missing>";
    EXPECT_FALSE(error.IsError()) << error.AsString();
    return text;
}

// What WriteState puts on disk before the call. With exists false nothing is written, and the two
// flags and the job type are ignored.
struct StateRow
{
    bool exists;
    bool dcReady;
    bool queryIndex;
    int64_t refAgo;  // reference time = now - refAgo
    int32_t jobType;
};

// One case of the table: the settings and configuration first, then the state on disk, then what
// the call must answer.
struct Row
{
    const char* name;
    uint64_t skip;
    bool fileServer, enabled;
    int32_t days;
    bool forced, afterSynth, laptop;
    // The rows use 1 for a full, 2 for an incremental and 4 for a differential job.
    int64_t backupType;
    StateRow state;
    // expected
    bool qualified, dcReady, queryIndex;
    // The state's own job type comes back only when the job qualifies with a state that was
    // consulted. A file-server true-up qualifies too, but leaves 0 here although its state holds
    // 9.
    int jobType;
    // "state" is also expected where the interval turns the job down: the time has been taken from
    // the file by then, even though the answer is no.
    const char* refTime;  // "0", "state", "kept"
    // "same" and "none" go through the same comparison of the text before and after; for "none"
    // both texts are "<missing>".
    const char* stateFile;  // "same", "restarted", "none"
};
} // namespace

class TrueUpQualificationTest : public TrueUpTest
{
};

TEST_F(TrueUpQualificationTest, RulesInTheirOrder)
{
    const StateRow none = {false, false, false, 0, 0};
    // Job type 9 is none of the backup types used in the table, so a 9 in the output can only have
    // come from the state. The reference time is the present moment, which is due with 0 days but
    // not with 7.
    const StateRow plain = {true, false, false, 0, 9};
    // Several rows set rules against each other to fix which one wins, so a row's extra flags
    // matter: the first has file-server, forced and after-synthetic all set, and the skip setting
    // still decides. The interval rows use 7 days, which is 604800 seconds: a state 86400 seconds
    // old is not due, one of 8 * 86400 = 691200 seconds is.
    const Row rows[] = {
        {"skip setting wins over a file-server true-up", 1, true, true, 0, true, true, false, 2, plain,
         false, false, false, 0, "kept", "same"},
        {"file-server true-up queries the index whatever the state says", 0, true, false, 0, false, false, false, 2,
         {true, true, false, 0, 9}, true, false, true, 0, "kept", "same"},
        {"nothing enabled, no pending state: no true-up", 0, false, false, 0, false, false, false, 2, plain,
         false, false, false, 0, "kept", "same"},
        {"nothing enabled, pending index query in the state", 0, false, false, 7, false, false, false, 2,
         {true, false, true, 0, 9}, true, false, true, 9, "0", "same"},
        {"differential never qualifies and never writes", 0, false, true, 0, true, false, false, 4, plain,
         false, false, false, 0, "kept", "same"},
        {"full restarts the interval", 0, false, true, 0, false, false, true, 1, {true, true, true, 1000, 9},
         false, false, false, 0, "kept", "restarted"},
        {"full without anything enabled leaves the state", 0, false, false, 0, false, false, false, 1, plain,
         false, false, false, 0, "kept", "same"},
        {"enabled, no state file: query the index", 0, false, true, 7, false, false, false, 2, none,
         true, false, true, 0, "0", "none"},
        {"laptop, disabled, no state file: first laptop phase", 0, false, false, 0, false, false, true, 2, none,
         true, false, false, 0, "0", "none"},
        {"days 0 makes every incremental due", 0, false, true, 0, false, false, false, 2, plain,
         true, false, false, 9, "state", "same"},
        {"interval not passed", 0, false, true, 7, false, false, false, 2, {true, false, false, 86400, 9},
         false, false, false, 0, "state", "same"},
        {"interval passed", 0, false, true, 7, false, false, false, 2, {true, false, false, 8 * 86400, 9},
         true, false, false, 9, "state", "same"},
        {"reference time in the future is due", 0, false, true, 7, false, false, false, 2,
         {true, false, false, -3600, 9}, true, false, false, 9, "state", "same"},
        {"negative days is never due", 0, false, true, -1, false, false, false, 2, {true, false, false, 99999999, 9},
         false, false, false, 0, "state", "same"},
        {"forced qualifies with true-up disabled", 0, false, false, 7, true, false, false, 2, plain,
         true, false, false, 9, "0", "same"},
        {"after a synthetic full", 0, false, false, 7, true, true, false, 2, plain, true, false, false, 9, "0", "same"},
        {"DC ready in the state before the interval passed", 0, false, true, 7, false, false, true, 2,
         {true, true, false, 60, 9}, true, true, false, 9, "state", "same"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A state left by the previous row would decide this one, and the rows without a state
        // need the file to be absent.
        std::filesystem::remove(StateFile());
        // Taken before the call, so that a restarted interval must carry a reference time equal to
        // or later than this.
        const uint64_t now = uint64_t(time(nullptr));
        // A negative refAgo gives a time ahead of the clock: -3600 wraps when made unsigned, and
        // the subtraction wraps back to now + 3600.
        const uint64_t stateRef = now - uint64_t(row.state.refAgo);
        if (row.state.exists)
            WriteState(row.state.dcReady, row.state.queryIndex, stateRef, row.state.jobType);
        const std::string before = StateText(StateFile());
        // All four settings are written for each row, so no row depends on what an earlier one
        // left in the bag.
        Bag()->Write("SC:TrueUpSkipped", row.skip);
        Bag()->Write("SC::FileServerTrueUp", row.fileServer);
        Bag()->Write("SC:TrueUpEnabled", row.enabled);
        Bag()->Write("SC:idDaysToTrueUp", row.days);
        _TrueUpConfig_ config = Config(row.laptop, row.backupType);
        config.m_bForcedTrueUp = row.forced;
        config.m_bAfterSynthFull = row.afterSynth;
        QualifyingHandle handle(config, results);
        // The flags start as true so that an expected false proves the call wrote it, also on the
        // paths that turn the job down.
        bool qualified = true, dcReady = true, queryIndex = true;
        int jobType = 0;
        ASSERT_FALSE(handle.IsJobQualifiedForRunningTrueUp(qualified, dcReady, queryIndex, jobType).IsError());
        EXPECT_EQ(row.qualified, qualified);
        EXPECT_EQ(row.dcReady, dcReady);
        EXPECT_EQ(row.queryIndex, queryIndex);
        EXPECT_EQ(row.jobType, jobType);
        const uint64_t expectedRef = std::string(row.refTime) == "0" ? 0 : std::string(row.refTime) == "kept" ? 4242 : stateRef;
        EXPECT_EQ(expectedRef, handle.GetLastTrueUpRefTime());

        const std::string after = StateText(StateFile());
        // A restarted state belongs to the full job alone: both job ids are its own, the type is 1
        // instead of the earlier 9, and the two pending flags that the row had set are gone.
        if (std::string(row.stateFile) == "restarted")
        {
            TrueUpStateManager state;
            ASSERT_FALSE(state.LoadStateFromDoc(StateFile()).IsError());
            EXPECT_EQ(kJobId, state.GetJobId());
            EXPECT_EQ(kJobId, state.GetlastSuccessfulJobId());
            EXPECT_EQ(1, state.GetJobType());
            EXPECT_LE(now, state.GetRefTime());
            EXPECT_EQ(row.laptop, state.IsLaptopBackup());
            EXPECT_FALSE(state.IsQueryIndexSet());
            EXPECT_FALSE(state.IsTrueUpDCReadyForScan());
        }
        else
            EXPECT_EQ(before, after);
    }
}

// The state tells the next job whether an index query or a true-up image is still due. A state
// an earlier job left damaged is not taken for "no state" (that would drop what was due): the
// qualification fails naming the file and leaves it as it is. A full job writes it anew.
TEST_F(TrueUpQualificationTest, ADamagedStateFailsTheQualificationExceptForAFull)
{
    // Both flags are set, so this state has work pending that would be lost if the file were
    // ignored.
    WriteState(true, true, 100, 2);
    const std::string complete = CTempAgentHome::ReadFile(StateFile());
    struct Case
    {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"cut short", [&] { CTempAgentHome::WriteFile(StateFile(), complete.substr(0, complete.size() - 20)); }},
        {"zero bytes", [&] { CTempAgentHome::WriteFile(StateFile(), ""); }},
        {"a value malformed",
         [&] {
             // The tag is nine characters long, so the replacement puts an x in front of the
             // digits and leaves the XML itself well formed: 100 becomes x100.
             std::string text = complete;
             text.replace(text.find("<RefTime>"), 9, "<RefTime>x");
             CTempAgentHome::WriteFile(StateFile(), text);
         }},
        {"a folder in its place", [&] { std::filesystem::create_directories(StateFile() + "/x"); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The last case makes a folder with a child in it, which a plain remove would refuse to
        // delete.
        std::filesystem::remove_all(StateFile());
        c.damage();
        Bag()->Write("SC:TrueUpEnabled", true);
        Bag()->Write("SC:idDaysToTrueUp", int32_t(7));
        // The incremental job must go first. The full job replaces a damaged file, and after it
        // the incremental would find a good state.
        for (int64_t backupType : {int64_t(2), int64_t(1)})
        {
            SCOPED_TRACE(backupType);
            // A folder has no text to read, so its content is neither taken here nor compared
            // later.
            const bool bFolder = std::filesystem::is_directory(StateFile());
            const std::string before = bFolder ? std::string() : CTempAgentHome::ReadFile(StateFile());
            QualifyingHandle handle(Config(false, backupType), results);
            bool qualified = false, dcReady = false, queryIndex = false;
            int jobType = 0;
            CZuError error = handle.IsJobQualifiedForRunningTrueUp(qualified, dcReady, queryIndex, jobType);
            if (backupType == 1 && !bFolder)
            {
                // The full job's state replaces the damaged one.
                ASSERT_FALSE(error.IsError()) << error.AsString();
                TrueUpStateManager state;
                EXPECT_FALSE(state.LoadStateFromDoc(StateFile()).IsError());
                continue;
            }
            // Reached by the incremental job in each case, and by the full job when a folder
            // stands at the path, since a folder is not replaced.
            ASSERT_TRUE(error.IsError()) << "a damaged state was taken for no state";
            // For the full job the failure alone is checked; the error code and the message are
            // fixed only for the incremental.
            if (backupType == 2)
            {
                EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
                EXPECT_NE(std::string::npos,
                          error.AsString().find("The true-up state file [" + StateFile() + "] is incomplete or damaged"))
                    << error.AsString();
                if (!bFolder)
                {
                    EXPECT_EQ(before, CTempAgentHome::ReadFile(StateFile()));
                }
            }
        }
    }
}

TEST_F(TrueUpQualificationTest, LogLinesNameTheReason)
{
    _TrueUpConfig_ config = Config();
    bool q = false, d = false, i = false;
    int t = 0;
    {
        QualifyingHandle handle(config, results);
        ASSERT_FALSE(handle.IsJobQualifiedForRunningTrueUp(q, d, i, t).IsError());
        // With nothing enabled and no state file, the job is turned down without a single log
        // line.
        EXPECT_TRUE(log.Lines().empty()) << log.Dump();
    }
    // Forced and after-synthetic are both set, and the log must still give the synthetic full as
    // the reason.
    config.m_bForcedTrueUp = true;
    config.m_bAfterSynthFull = true;
    // Both state flags are false, which accounts for the two closing zeros in the summary line
    // expected below.
    WriteState(false, false, 0);
    QualifyingHandle handle(config, results);
    ASSERT_FALSE(handle.IsJobQualifiedForRunningTrueUp(q, d, i, t).IsError());
    EXPECT_TRUE(log.Has(0, "This job is running TrueUp because the job is incremental after synthetic full"));
    EXPECT_TRUE(log.Has(0, "TrueUp is enabled via subclient Option [0], Forced TrueUp [1], Incremental after SynthFull "
                           "[1], State file set to run scan [0], State file set to run index query [0]"));
    EXPECT_TRUE(log.Has(0, "Job qualified for TrueUp as TrueUp rules are met."));
}
