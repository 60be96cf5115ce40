// What the job manager is told when a job fails with a message of its own: the message number and
// the arguments that fill its text (the path of the empty snapshot, the work file that could not
// be read). A message that reaches the job manager without them tells the person nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>

#include "AcceptanceHome.h"
#include "Host/CSkerroHost.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/JobManager/CJobJournal.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool StartsWith(const std::string& text, const std::string& part) { return text.compare(0, part.size(), part) == 0; }
bool EndsWith(const std::string& text, const std::string& part)
{
    return text.size() >= part.size() && text.compare(text.size() - part.size(), part.size(), part) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One way a user meets a job that fails with a message of its own.
struct SCase
{
    const char* name;
    // Makes the tree, subclient and snapshots; runs skerro; returns the job id.
    std::function<long long(AcceptanceHome&)> run;
    // The message number as the journal writes it.
    const char* message;
    // Whether the message's one argument is what it must be.
    std::function<bool(AcceptanceHome&, const std::string&)> argumentIsRight;
};

// A block-level catalog of a snapshot that holds only "lost+found": the argument is the sentence
// naming the mount path, and that path is the empty snapshot.
long long EmptyBlockLevelSnapshot(AcceptanceHome& home)
{
    const std::string t = home.Tree();
    EXPECT_EQ(0, ::mkdir((t + "/lost+found").c_str(), 0700));
    EXPECT_TRUE(home.DefineSubclient()) << home.Err();
    EXPECT_EQ(0, home.Admin({"snapshot", "take", "--job", "7003", "--source", t})) << home.Err();
    EXPECT_EQ(CSkerroHost::eExitPhaseFailed,
              home.Scan(7003, 1, {"-snap", "-BlockLevel", "--snapRefTime", "1000", "-dm", "dm1", "-attrEx", "16"}))
        << home.Out() << home.Err();
    return 7003;
}

bool NamesTheEmptyMount(AcceptanceHome&, const std::string& argument)
{
    const std::string head = "VerifySnap failed for snap path[";
    const std::string tail = "] as empty mountpoint";
    if (!StartsWith(argument, head) || !EndsWith(argument, tail) || argument.size() <= head.size() + tail.size())
        return false;
    const std::string mount = argument.substr(head.size(), argument.size() - head.size() - tail.size());
    return IsFolder(mount) && IsFolder(mount + "/lost+found");
}

// An index-v1 backup copy of a snapshot job whose data mover kept no reuse file: the argument is
// the reuse file the copy looked for.
long long CopyWithoutReuseFile(AcceptanceHome& home)
{
    const std::string t = home.Tree();
    CTempAgentHome::WriteFile(t + "/f2", "two\n");
    EXPECT_TRUE(home.DefineSubclient({"--app-type", "106", "--option", "indexingV2=false"})) << home.Err();
    EXPECT_EQ(0, home.Admin({"snapshot", "take", "--job", "7002", "--source", t})) << home.Err();
    const std::string store = CIndexFileStore::FolderOf(2, 17, 7002);
    std::error_code ec;
    std::filesystem::create_directories(store, ec);
    EXPECT_FALSE(ec) << ec.message();
    CTempAgentHome::WriteFile(store + "/7002_CollectInc1.qdf", "*??" + t + "/f2|1\n");
    CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                              "{\"jobs\": [{\"jobId\": \"7002\", \"dataMover\": \"dm1*dm1*8400*0\", \"archiveFiles\": ["
                              "{\"id\": \"5001\", \"type\": \"1\", \"creationTime\": \"900\"},"
                              "{\"id\": \"5002\", \"type\": \"6\", \"creationTime\": \"950\", \"lastOfCycleTime\": \"1500\"}]}]}");
    EXPECT_EQ(CSkerroHost::eExitPhaseFailed, home.Scan(8002, 2, {"-snaptape", "-sjid", "7002", "-dm", "dm1"}))
        << home.Out() << home.Err();
    return 8002;
}

bool NamesTheMissingReuseFile(AcceptanceHome& /*home*/, const std::string& argument)
{
    // The copy fetched the catalog's collect file into the folder it then looked in.
    const std::string folder = argument.substr(0, argument.rfind('/'));
    return EndsWith(argument, "/reusecollect.qdf") && !CTempAgentHome::Exists(argument) &&
           CTempAgentHome::Exists(folder + "/CollectInc1.qdf");
}

void PrintTo(const SCase& c, std::ostream* os) { *os << c.name; }

const SCase kCases[] = {
    {"RaisedWithItsTextByTheJob", EmptyBlockLevelSnapshot, "0x0600003a", NamesTheEmptyMount},
    {"ReturnedWithItsArgumentToTheEntry", CopyWithoutReuseFile, "0x0600001e", NamesTheMissingReuseFile},
};

class AcceptancePendingCauseArguments : public ::testing::TestWithParam<SCase>
{
};
}  // namespace

TEST_P(AcceptancePendingCauseArguments, TheJobManagerGetsTheMessagesArgument)
{
    const SCase& c = GetParam();
    AcceptanceHome home;
    const long long job = c.run(home);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << home.Out() << home.Err();

    // The job's one pending cause is the message with exactly its argument.
    const std::vector<std::string> causes = home.JournalCalls(job, "setPendingCause");
    ASSERT_EQ(1u, causes.size()) << AcceptanceHome::Joined(home.Journal(job));
    std::vector<std::string> fields;
    ASSERT_TRUE(CJobJournal::SplitFields(causes[0], fields)) << causes[0];
    ASSERT_EQ(3u, fields.size()) << causes[0];
    EXPECT_EQ(c.message, fields[1]) << causes[0];
    EXPECT_TRUE(c.argumentIsRight(home, fields[2])) << causes[0];
    // The job fails after the cause is set, never before.
    const std::vector<std::string> calls = home.Journal(job);
    const auto cause = std::find(calls.begin(), calls.end(), causes[0]);
    const auto complete = std::find_if(calls.begin(), calls.end(), [](const std::string& line) { return StartsWith(line, "complete "); });
    ASSERT_NE(calls.end(), complete) << AcceptanceHome::Joined(calls);
    EXPECT_LT(cause - calls.begin(), complete - calls.begin()) << AcceptanceHome::Joined(calls);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AcceptancePendingCauseArguments, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });
