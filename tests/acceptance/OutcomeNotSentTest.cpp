// A scan whose outcome the job manager did not take, and a job journal whose last line was cut
// short when its file system filled: skerro says what failed first and why the job manager was
// not told, in the system's words; skerro-admin reads no cut line as a call that was made.
#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

#include "AcceptanceHome.h"
#include "Platform/JobManager/CJobScript.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void Append(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text;
}
}  // namespace

// The job manager refuses the completion (scripted): standard error heads with what failed
// first, the job manager's answer is a cause line without its error number, and what to do is
// said once.
TEST(AcceptanceOutcomeNotSent, TheJobManagersAnswerIsSaidWithoutItsNumber)
{
    const struct
    {
        const char* name;
        const char* script;  // the "fail" file's lines
        std::vector<const char*> said;
        std::vector<const char*> unsaid;
    } cases[] = {
        {"a finished scan whose outcome is refused",
         "complete 9 job manager gone\n",
         {"skerro: failed: the outcome of job %j could not be sent to the job manager\n  cause: job manager gone\n"},
         {"9:", "Error notifying"}},
        {"a scan that failed first",
         "updateInfo 5 job manager unreachable\ncomplete 9 job manager gone\n",
         {"skerro: failed: ", "\n  The job manager of job %j could not be told: job manager gone\n"},
         {"9:", "Error notifying", "the outcome of job"}},
    };
    long long job = 9300;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ++job;
        std::string script = c.script;
        ASSERT_FALSE(CJobScript::ScriptFailure(job, "complete").IsError());
        CTempAgentHome::WriteFile(CJobScript::FailFile(job), script);
        EXPECT_EQ(1, home.Scan(job, 1)) << home.Err();
        for (std::string said : c.said)
        {
            const size_t at = said.find("%j");
            if (at != std::string::npos)
                said.replace(at, 2, std::to_string(job));
            EXPECT_TRUE(Contains(home.Err(), said)) << said << "\n" << home.Err();
        }
        for (const char* unsaid : c.unsaid)
            EXPECT_FALSE(Contains(home.Err(), unsaid)) << unsaid << "\n" << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro: failed: ")) << home.Err();
        AcceptanceHome::Outcome(c.name + std::string(": ") + home.Err().substr(0, home.Err().find('\n')));
    }
}

// A job-manager call that fails mid-scan (scripted) fails the phase: the headline says so with the
// job manager's answer, as the refused outcome says it, without the client's lead or number.
TEST(AcceptanceOutcomeNotSent, AFailedCallMidScanIsSaidWithTheJobManagersAnswer)
{
    const char* const calls[] = {"updateInfo", "concatPhaseParams", "setUncompBytesToXfer"};
    long long job = 9310;
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ++job;
        ASSERT_FALSE(CJobScript::ScriptFailure(job, call, 5, "job manager unreachable").IsError());
        EXPECT_EQ(4, home.Scan(job, 1)) << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro: scan phase failed; failure sent to the job manager: job manager unreachable\n"))
            << home.Err();
        for (const char* unsaid : {"5:", "Error ", "Job Manager"})
            EXPECT_FALSE(Contains(home.Err(), unsaid)) << unsaid << "\n" << home.Err();
    }
}

// A journal line cut short (no line feed: the file system filled while it was written) records a
// call that was not made: skerro-admin backup-phase reads the job's level without it.
TEST(AcceptanceOutcomeNotSent, AJournalLineCutShortIsLeftOut)
{
    const struct
    {
        const char* name;
        const char* cut;  // appended to the journal of the finished full scan, without a line feed
    } cases[] = {
        {"a run header of another level", "#run 2026-01-01T00:00:00.000Z 1 \"skerro\" \"-j\" \"9401\" \"-f\" \"2\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Scan(9401, 1)) << home.Err();
        const std::string journal = home.Home() + "/Jobs/9401/journal.log";
        ASSERT_TRUE(CTempAgentHome::Exists(journal));
        Append(journal, c.cut);
        EXPECT_TRUE(home.FinishBackupPhase(9401, 1)) << home.Err();
        AcceptanceHome::Outcome(std::string(c.name) + ": promoted");
    }
}

// A run killed mid-line leaves the journal without its last line feed. The next run of the same job
// id starts on a line of its own: its header is not glued to the cut line, and the backup phase
// reads the level of the run that really came last.
TEST(AcceptanceOutcomeNotSent, ARunAfterALineCutShortStartsALineOfItsOwn)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/file", "data");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(9402, 2)) << home.Err();
    const std::string journal = home.Home() + "/Jobs/9402/journal.log";
    std::string text = CTempAgentHome::ReadFile(journal);
    ASSERT_GT(text.size(), 3u);
    ASSERT_EQ(0, ::truncate(journal.c_str(), off_t(text.size() - 3)));
    ASSERT_EQ(0, home.Scan(9402, 1)) << home.Err();
    text = CTempAgentHome::ReadFile(journal);
    size_t headers = 0;
    for (size_t at = text.find("#run "); at != std::string::npos; at = text.find("#run ", at + 1))
    {
        EXPECT_TRUE(at == 0 || text[at - 1] == '\n') << "a run header continues a line: " << text;
        ++headers;
    }
    EXPECT_EQ(2u, headers) << text;
    EXPECT_TRUE(home.FinishBackupPhase(9402, 1)) << home.Err();
    AcceptanceHome::Outcome("the full that followed a cut line is promoted at level 1");
}
