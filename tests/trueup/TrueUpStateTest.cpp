/*
 * Saves TrueUpStateManager to an XML file in a temporary home and loads it back. A load either
 * replaces the values or fails and leaves the object as it was, which is why the failure test
 * fills its object first and looks at it again afterwards. The other tests cover extreme values,
 * the mode of the saved file, replacement of an older file and a symbolic link at the path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/TrueUp/TrueUpStateManager.h"
#include "support/CTempAgentHome.h"

namespace
{
class TrueUpStateTest : public ::testing::Test
{
protected:
    TrueUpStateTest() : home("skerro_trueupstate") { path = home.Path() + "/TrueupState.qdf"; }

    // A state whose values all differ from the defaults, to see what a failed load keeps.
    static void Fill(TrueUpStateManager& state)
    {
        state.SetJobId(7);
        state.SetRefTime(9);
        state.SetQueryIndexSet(true);
    }
    static void ExpectFilled(const TrueUpStateManager& state)
    {
        EXPECT_EQ(7, state.GetJobId());
        EXPECT_EQ(9u, state.GetRefTime());
        EXPECT_TRUE(state.IsQueryIndexSet());
    }

    CTempAgentHome home;
    std::string path;
};
} // namespace

TEST_F(TrueUpStateTest, SavedStateLoadsBackWithEveryValue)
{
    // The extremes would show a value narrowed or read with the wrong sign on its way through the
    // text. The query flag is no constructor argument here, so it is set separately.
    TrueUpStateManager saved(INT64_MAX, -3, -4, UINT64_MAX, true, true);
    saved.SetQueryIndexSet(true);
    ASSERT_FALSE(saved.SaveStatetoDoc(path).IsError());
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    // The mask keeps the set-id and sticky bits as well, so the mode must be exactly read and
    // write for the owner and read for the group.
    EXPECT_EQ(0640u, status.st_mode & 07777);

    TrueUpStateManager loaded;
    ASSERT_FALSE(loaded.LoadStateFromDoc(path).IsError());
    EXPECT_EQ(INT64_MAX, loaded.GetJobId());
    EXPECT_EQ(-3, loaded.GetlastSuccessfulJobId());
    EXPECT_EQ(-4, loaded.GetJobType());
    EXPECT_EQ(UINT64_MAX, loaded.GetRefTime());
    EXPECT_TRUE(loaded.IsTrueUpDCReadyForScan());
    EXPECT_TRUE(loaded.IsQueryIndexSet());
    EXPECT_TRUE(loaded.IsLaptopBackup());

    // Saving again replaces the whole document.
    TrueUpStateManager second(1, 1, 2, 3, false, false);
    // This state has the query flag off where the file has it on, so a leftover from the first
    // save would show as true.
    ASSERT_FALSE(second.SaveStatetoDoc(path).IsError());
    ASSERT_FALSE(loaded.LoadStateFromDoc(path).IsError());
    EXPECT_FALSE(loaded.IsQueryIndexSet());
    EXPECT_EQ(3u, loaded.GetRefTime());
}

// A missing, partial or malformed file is a load error that changes nothing.
TEST_F(TrueUpStateTest, BadFilesAreLoadErrorsAndChangeNothing)
{
    // A document that loads, as the end of the test confirms. Most rows spoil one thing in it, so
    // their failure is due to that damage and not to the base text.
    const std::string complete = "<TrueUpState><JobId>1</JobId><LastSuccessfulJobId>1</LastSuccessfulJobId>"
                                 "<JobType>2</JobType><RefTime>3</RefTime><TrueUpDCReadyForScan>false"
                                 "</TrueUpDCReadyForScan><QueryIndexSet>false</QueryIndexSet>"
                                 "<LaptopBackup>false</LaptopBackup></TrueUpState>";
    // The replacements cover the tag and its one digit, ten characters. 4294967296 is 2 to the
    // power of 32, which would turn into 0 if it were cut to 32 bits instead of being refused.
    struct Row
    {
        const char* name;
        std::string text;  // empty: no file
    } rows[] = {
        {"missing file", ""},
        {"cut short", complete.substr(0, complete.size() / 2)},
        {"not XML", "JobId=1\n"},
        {"other root", "<State><JobId>1</JobId></State>"},
        {"value missing", "<TrueUpState><JobId>1</JobId></TrueUpState>"},
        {"number malformed", std::string(complete).replace(complete.find("<RefTime>3"), 10, "<RefTime>x")},
        {"negative reference time", std::string(complete).replace(complete.find("<RefTime>3"), 10, "<RefTime>-")},
        {"job type too wide", std::string(complete).replace(complete.find("<JobType>2"), 10, "<JobType>4294967296")},
        {"flag malformed", std::string(complete).replace(complete.find(">false</QueryIndexSet"), 6, ">maybe")},
        {"repeated value", std::string(complete).replace(complete.find("<JobType>"), 0, "<JobType>5</JobType>")},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The row without text needs the path empty. On the first pass there is nothing to delete,
        // so the result is ignored.
        unlink(path.c_str());
        if (!row.text.empty())
            CTempAgentHome::WriteFile(path, row.text);
        TrueUpStateManager state;
        Fill(state);
        EXPECT_TRUE(state.LoadStateFromDoc(path).IsError());
        ExpectFilled(state);
    }
    CTempAgentHome::WriteFile(path, complete);
    TrueUpStateManager state;
    EXPECT_FALSE(state.LoadStateFromDoc(path).IsError());
}

TEST_F(TrueUpStateTest, ALinkInPlaceOfTheStateIsNotFollowed)
{
    // The link's target is a good state file, so the load can only fail because of the link.
    const std::string target = home.Path() + "/elsewhere.qdf";
    ASSERT_FALSE(TrueUpStateManager(1, 1, 2, 3, false, false).SaveStatetoDoc(target).IsError());
    ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
    TrueUpStateManager state;
    EXPECT_TRUE(state.LoadStateFromDoc(path).IsError());
}
