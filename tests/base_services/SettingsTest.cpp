/*
 * Tests the settings store at two levels. CSettingsFile works on text in memory: Parse, Get, Set,
 * Remove and Render, with unreadable lines carried along. QDPlatformInfo reads and writes the
 * settings file under the agent home, so its tests create a TempHome first, and separate objects,
 * threads and processes meet only through that file. Its getters return non-zero when a value was
 * found, whereas its setters and deleteValue return 0 on success.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "Base/CAgentHome.h"
#include "Platform/Config/CSettingsFile.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "TempHome.h"

namespace
{
const char* const kSection = "FileSystemAgent";
}

TEST(CSettingsFile, EveryByteStringRoundTrips)
{
    std::string allBytes;
    for (int c = 0; c < 256; ++c)
        allBytes += char(c);
    const std::vector<std::string> values = {
        "", " leading", "trailing ", "  ", "a=b=c", "[x]", "back\\slash", "\\x41 not an escape",
        "line\nbreak\r\n", "tab\there", std::string("nul\0inside", 10), "#hash", ";semi", allBytes,
    };
    CSettingsFile file;
    // Each value also serves as its own name, so names go through the same escaping. The empty
    // value is stored under "empty", since a line without a name is malformed.
    for (size_t i = 0; i < values.size(); ++i)
        file.Set("~FileSystem]Agent", values[i].empty() ? "empty" : values[i], values[i]);

    CSettingsFile reread;
    reread.Parse(file.Render());
    EXPECT_TRUE(reread.GetMalformedLines().empty());
    for (const std::string& value : values)
    {
        // Starts with a text that is not in the table, so a Get that returned true without
        // assigning would fail, even for the empty value.
        std::string read = "untouched";
        ASSERT_TRUE(reread.Get("~FileSystem]Agent", value.empty() ? "empty" : value, read)) << value;
        EXPECT_EQ(value, read);
    }
}

TEST(CSettingsFile, MalformedLinesAreSkippedAndKept)
{
    const std::string text = "orphan=1\n"
                             "# comment\n"
                             "[FileSystemAgent]\n"
                             "no separator here\n"
                             "  nValue = 42  \n"
                             "=nameless\n"
                             "bad=\\q\n"
                             "[]\n";
    CSettingsFile file;
    file.Parse(text);
    std::vector<int> numbers;
    for (const auto& line : file.GetMalformedLines())
        numbers.push_back(line.first);
    EXPECT_EQ((std::vector<int>{1, 4, 6, 7, 8}), numbers);

    std::string value;
    EXPECT_TRUE(file.Get("filesystemagent", "NVALUE", value));
    EXPECT_EQ("42", value);
    EXPECT_FALSE(file.Get(kSection, "bad", value));

    // Rewriting keeps the lines it could not read.
    file.Set(kSection, "nOther", "7");
    std::string rendered = file.Render();
    for (const char* kept : {"orphan=1", "# comment", "no separator here", "=nameless", "bad=\\q", "[]"})
        EXPECT_NE(std::string::npos, rendered.find(kept)) << kept;
}

TEST(CSettingsFile, SetReplacesFirstAndDropsDuplicatesRemoveDropsAll)
{
    CSettingsFile file;
    // [A] and [a] are one section, so it holds x twice: reading gives the first, 1. Set turns that
    // one into 9 and drops X=3, while the x in [B] stays 2.
    file.Parse("[A]\nx=1\n[B]\nx=2\n[a]\nX=3\n");
    std::string value;
    ASSERT_TRUE(file.Get("A", "x", value));
    EXPECT_EQ("1", value);
    file.Set("A", "x", "9");
    CSettingsFile reread;
    reread.Parse(file.Render());
    ASSERT_TRUE(reread.Get("a", "x", value));
    EXPECT_EQ("9", value);
    EXPECT_EQ(std::string::npos, file.Render().find("X=3"));
    ASSERT_TRUE(reread.Get("B", "x", value));
    EXPECT_EQ("2", value);
    EXPECT_TRUE(reread.Remove("A", "X"));
    EXPECT_FALSE(reread.Get("A", "x", value));
    // Remove reports whether there was anything to remove, so the second call returns false.
    EXPECT_FALSE(reread.Remove("A", "x"));
}

TEST(CSettingsFile, NamesCompareEveryByteFoldingAsciiCaseOnly)
{
    struct Case
    {
        std::string stored;
        std::string asked;
        bool same;
    } cases[] = {
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), std::string("A\0B", 3), true},
        {std::string("a\0", 2), "a", false},
        {"nValue", "NVALUE", true},
        {"\xC3\xA9", "\xC3\x89", false}, // only ASCII letters fold
        {"a[", "A{", false},                 // neighbours of the letters in the code table
        {"@", "`", false},
    };
    for (const Case& c : cases)
    {
        CSettingsFile file;
        // The second Set overwrites the first if the names match, otherwise it adds its own entry.
        // Reading the stored name then gives "2" for a match and "1" for two distinct names.
        file.Set(c.stored, c.stored, "1");
        file.Set(c.asked, c.asked, "2");
        std::string value;
        ASSERT_TRUE(file.Get(c.stored, c.stored, value));
        EXPECT_EQ(c.same ? "2" : "1", value) << c.stored << " / " << c.asked;
        CSettingsFile reread;
        reread.Parse(file.Render());
        ASSERT_TRUE(reread.Get(c.stored, c.stored, value));
        EXPECT_EQ(c.same ? "2" : "1", value) << c.stored << " / " << c.asked;
    }
}

TEST(CSettingsFile, KeptLinesAreWrittenBackByteForByte)
{
    const std::string texts[] = {
        "# note\r\r\n[S]\nbad line\r\r\n",
        "# crlf comment\r\n[S]\n; other\r\nno separator\r\n\r\n",
        "  \t\r\n[S]\n   # indented\r\n",
        "orphan=1\r\n[S]\n=nameless\r\n",
    };
    for (const std::string& text : texts)
    {
        CSettingsFile file;
        file.Parse(text);
        // Parse followed by Render must give the same bytes, including stray carriage returns,
        // blank lines and the indentation of comments.
        EXPECT_EQ(text, file.Render()) << text;
        CSettingsFile twice;
        twice.Parse(file.Render());
        EXPECT_EQ(text, twice.Render()) << text;
        // A change elsewhere leaves them alone too.
        twice.Set("S", "nNew", "1");
        std::string rendered = twice.Render();
        size_t added = rendered.find("nNew=1\n");
        ASSERT_NE(std::string::npos, added) << text;
        // "nNew=1\n" is 7 bytes long. Cutting exactly those out must leave the original text,
        // which proves that Set inserted one line and altered nothing around it.
        EXPECT_EQ(text, rendered.erase(added, 7)) << text;
    }
}

TEST(QDPlatformInfo, NumbersParseOrLeaveTheOutputAlone)
{
    TempHome home;
    QDPlatformInfo info;
    // The bits column holds the unsigned result, and the signed read must give the same bits: "-1"
    // yields UINT64_MAX or -1. A leading zero does not mean octal, so "010" is 10. The largest
    // accepted value is 18446744073709551615; one more is refused, not wrapped.
    struct Case
    {
        const char* text;
        bool found;
        uint64_t bits;
    } cases[] = {
        {"12", true, 12},
        {" 7 ", true, 7},
        {"0x1F", true, 31},
        {"0XfF", true, 255},
        {"-1", true, UINT64_MAX},
        {"+5", true, 5},
        {"010", true, 10},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, 0},
        {"0x", false, 0},
        {"12abc", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"Y", false, 0},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(0, info.setString(kSection, "nValue", c.text));
        // 4242 is in no row, so it shows whether a failed read left the variable alone.
        uint64_t u64 = 4242;
        int64_t i64 = 4242;
        EXPECT_EQ(c.found, info.getNumber(kSection, "nValue", u64) != 0) << c.text;
        EXPECT_EQ(c.found, info.getNumber(kSection, "nValue", i64) != 0) << c.text;
        EXPECT_EQ(c.found ? c.bits : 4242u, u64) << c.text;
        EXPECT_EQ(c.found ? int64_t(c.bits) : 4242, i64) << c.text;
    }
    uint64_t untouched = 99;
    EXPECT_EQ(0, info.getNumber(kSection, "nMissing", untouched));
    EXPECT_EQ(0, info.getNumber("NoSuchSection", "nValue", untouched));
    EXPECT_EQ(99u, untouched);
}

TEST(QDPlatformInfo, ThirtyTwoBitReadsKeepTheLowBitsOnlyWhenFound)
{
    TempHome home;
    QDPlatformInfo info;
    // The value takes 37 bits. The 32-bit reads still report it as found and keep the low half:
    // 0x1234567890 becomes 0x34567890.
    ASSERT_EQ(0, info.setNumber(kSection, "nBig", 0x1234567890ULL));
    uint32_t u32 = 1;
    int32_t i32 = 1;
    int regInt = 1;
    EXPECT_NE(0, info.getNumber(kSection, "nBig", u32));
    EXPECT_NE(0, info.getNumber(kSection, "nBig", i32));
    EXPECT_NE(0, info.getRegInt(kSection, "nBig", regInt));
    EXPECT_EQ(0x34567890u, u32);
    EXPECT_EQ(0x34567890, i32);
    EXPECT_EQ(0x34567890, regInt);

    ASSERT_EQ(0, info.setLongLong(kSection, "nNegative", -2));
    EXPECT_NE(0, info.getNumber(kSection, "nNegative", i32));
    EXPECT_EQ(-2, i32);

    // Fresh values replace the earlier results, so that a missing name can be seen to leave both
    // variables as they are.
    u32 = 5;
    regInt = 6;
    EXPECT_EQ(0, info.getNumber(kSection, "nAbsent", u32));
    EXPECT_EQ(0, info.getRegInt(kSection, "nAbsent", regInt));
    EXPECT_EQ(5u, u32);
    EXPECT_EQ(6, regInt);
}

TEST(QDPlatformInfo, StringsEmptyCountsAsNotSetAndDeleteRemoves)
{
    TempHome home;
    QDPlatformInfo info("Instance001");
    EXPECT_EQ("Instance001", info.getFocus());
    std::string value = "default";
    EXPECT_EQ(0, info.getString(kSection, "DEBUG_FAIL_SCAN", value));
    ASSERT_EQ(0, info.setString(kSection, "DEBUG_FAIL_SCAN", ""));
    // The empty string was stored successfully, but getString reports it as not found and keeps
    // the caller's default. Code that uses these settings cannot tell an empty value from a
    // missing one.
    EXPECT_EQ(0, info.getString(kSection, "DEBUG_FAIL_SCAN", value));
    EXPECT_EQ("default", value);
    ASSERT_EQ(0, info.setString("~FileSystemAgent", "DEBUG_FAIL_SCAN", "yes please"));
    EXPECT_NE(0, info.getString("~FileSystemAgent", "debug_fail_scan", value));
    EXPECT_EQ("yes please", value);

    ASSERT_EQ(0, info.deleteValue("~FileSystemAgent", "DEBUG_FAIL_SCAN"));
    EXPECT_EQ(0, info.getString("~FileSystemAgent", "DEBUG_FAIL_SCAN", value));
    // Deleting a value that is already gone counts as success, so callers need not check first.
    EXPECT_EQ(0, info.deleteValue("~FileSystemAgent", "DEBUG_FAIL_SCAN"));
    // A section name is required; an empty one is refused.
    EXPECT_NE(0, info.setString("", "x", "y"));
}

TEST(QDPlatformInfo, MissingFileReadsEmptyAndMalformedLinesAreLogged)
{
    TempHome home;
    QDPlatformInfo info;
    uint64_t value = 3;
    // No settings file has been written in this home yet, which reads as "not set" and is not an
    // error.
    EXPECT_EQ(0, info.getNumber(kSection, "nAnything", value));

    ASSERT_TRUE(CAgentHome::EnsureFolder(CAgentHome::Root()).IsError() == false);
    TempHome::WriteFile(CAgentHome::SettingsFile(), "[FileSystemAgent]\ngarbage line\nnGood=0x10\n");
    LogCapture capture(0);
    EXPECT_NE(0, info.getNumber(kSection, "nGood", value));
    EXPECT_EQ(16u, value);
    // The unreadable line is logged at level -1, so it gets through even with the capture at level
    // 0, and it does not stop the good line after it from being read.
    EXPECT_TRUE(capture.HasPart(-1, "garbage line"));

    // The malformed line survives a write.
    ASSERT_EQ(0, info.setNumber(kSection, "nOther", 1));
    EXPECT_NE(std::string::npos, TempHome::ReadFile(CAgentHome::SettingsFile()).find("garbage line"));
}

TEST(QDPlatformInfo, FileChangedBehindTheReaderIsReread)
{
    TempHome home;
    QDPlatformInfo info;
    ASSERT_EQ(0, info.setNumber(kSection, "nValue", 1));
    uint64_t value = 0;
    ASSERT_NE(0, info.getNumber(kSection, "nValue", value));
    EXPECT_EQ(1u, value);
    // Another program rewrites the file in place with a different size.
    TempHome::WriteFile(CAgentHome::SettingsFile(), "[FileSystemAgent]\nnValue=12345\n");
    // The same object has already returned 1, so it must notice that the file has changed and may
    // not answer from what it read before.
    ASSERT_NE(0, info.getNumber(kSection, "nValue", value));
    EXPECT_EQ(12345u, value);
}

TEST(QDPlatformInfo, ValueWrittenByOneProcessIsReadByTheNext)
{
    TempHome home;
    // The child inherits the temporary home set up above, so both processes use the same settings
    // file.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        QDPlatformInfo writer;
        // _exit ends the child at once, without running this test's destructors or the test
        // program's exit handlers. The exit status is the only result it hands to the parent.
        _exit(writer.setLongLong(kSection, "nCLIENTID", 77) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QDPlatformInfo reader;
    int64_t id = 0;
    EXPECT_NE(0, reader.getNumber(kSection, "nCLIENTID", id));
    EXPECT_EQ(77, id);
}

TEST(QDPlatformInfo, ConcurrentWritersInSeveralProcessesLoseNothing)
{
    TempHome home;
    const int kProcesses = 4;
    const int kWrites = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
    {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            QDPlatformInfo writer;
            int failures = 0;
            // Each process writes names of its own, n0_0 to n3_24, 100 in all. A writer that saved
            // an outdated copy of the file would wipe out names added by another, which the parent
            // finds below. Failed writes are counted and reported through the exit status.
            for (int i = 0; i < kWrites; ++i)
                failures += writer.setNumber(kSection, "n" + std::to_string(p) + "_" + std::to_string(i), uint64_t(i)) != 0;
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    // All children must have finished before the parent reads, otherwise names not written yet
    // would look lost.
    for (pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    QDPlatformInfo reader;
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kWrites; ++i)
        {
            // Written values run from 0 to 24, so 999 cannot be mistaken for one.
            uint64_t value = 999;
            EXPECT_NE(0, reader.getNumber(kSection, "n" + std::to_string(p) + "_" + std::to_string(i), value));
            EXPECT_EQ(uint64_t(i), value);
        }
}

TEST(QDPlatformInfo, ThreadsReadWhileOthersWrite)
{
    TempHome home;
    QDPlatformInfo info;
    ASSERT_EQ(0, info.setNumber(kSection, "nStable", 5));
    std::vector<std::thread> threads;
    std::atomic<int> wrong(0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t]() {
            // Each thread has its own object, so the threads meet in the file and in whatever the
            // class shares between objects, not in this variable.
            QDPlatformInfo local;
            for (int i = 0; i < 20; ++i)
            {
                // Threads 1 and 3 write their own names, while all four read nStable, which nobody
                // changes. A read that met a half-written file would miss it or get something
                // other than 5.
                if (t % 2)
                    local.setNumber(kSection, "nThread" + std::to_string(t), uint64_t(i));
                // Reset on every round, so that a 5 left from the round before cannot hide a
                // failed read.
                uint64_t value = 0;
                if (!local.getNumber(kSection, "nStable", value) || value != 5)
                    ++wrong;
            }
        });
    // The counter is final only after every thread has been joined.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, wrong.load());
}

TEST(QDPlatformInfo, SettingsFileIsNotWorldReadableOrWritable)
{
    TempHome home;
    QDPlatformInfo info;
    ASSERT_EQ(0, info.setString(kSection, "sSecret", "x"));
    struct stat st;
    ASSERT_EQ(0, stat(CAgentHome::SettingsFile().c_str(), &st));
    // The mask 0007 covers read, write and execute for users outside the owner and group; the
    // group's bits are not checked here.
    EXPECT_EQ(0u, st.st_mode & 0007);
}
