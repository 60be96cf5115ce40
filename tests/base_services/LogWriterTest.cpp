/*
 * Opens a CLogWriter on a file in a temporary home, writes one message per table row and one
 * indented message, then closes it and compares the file with the expected text. Row order ties
 * the two halves together: line i of the file belongs to row i, so a value that broke its line
 * would upset the count and every later row.
 */
#include <gtest/gtest.h>

#include "Base/CLogWriter.h"
#include "TempHome.h"

// Whatever a logged value holds, one call writes exactly one line, and the escaped text reads
// back unambiguously.
TEST(CLogWriter, EveryCallWritesOneLineWhateverItsValuesHold)
{
    struct Case
    {
        const char* name;
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"a line of its own", "x\n4242 7f 12/13 23:59:59.000 0 0 forged():1 FORGED",
         "x\\n4242 7f 12/13 23:59:59.000 0 0 forged():1 FORGED"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"other control bytes", "\x1b[2K\x01\x1f\x7f", "\\x1b[2K\\x01\\x1f\\x7f"},
        {"a backslash cannot forge an escape", "a\\nb\\x41", "a\\\\nb\\\\x41"},
        {"UTF-8 and printable bytes stay", "caf\xc3\xa9 \xe2\x82\xac \"q\" 100%", "caf\xc3\xa9 \xe2\x82\xac \"q\" 100%"},
        {"the line feed closing a message is the writer's own", "done\n", "done"},
        {"only that one", "done\n\n", "done\\n"},
    };
    TempHome home;
    const std::string path = home.Path() + "/agent.log";
    CLogWriter writer;
    ASSERT_TRUE(writer.Open(path));
    writer.SetLevel(4);
    for (const Case& c : cases)
        writer.Write(4, "CScan::Walk()", 7, 5, "name=%s", c.value.c_str());
    // Tabs that start the format indent the line; a value's tabs are escaped all the same.
    writer.Write(4, "CScan::Walk()", 7, 5, "\t\tname=%s", "\ta\tb");
    writer.Close();

    const std::vector<std::string> lines = TempHome::ReadLines(path);
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    ASSERT_EQ(count + 1, lines.size()) << TempHome::ReadFile(path);
    for (size_t i = 0; i <= count; ++i)
    {
        // Only the end of a line is compared, so what the writer puts before it may vary. Write(4,
        // f, 7, 5, ...) must end in " 5 4 f:7 " and the message.
        const std::string end = " 5 4 CScan::Walk():7 " + (i < count ? "name=" + cases[i].written : "\t\tname=\\ta\\tb");
        // Without this check a short line would make the unsigned subtraction below wrap, and
        // substr would throw.
        ASSERT_GE(lines[i].size(), end.size()) << i;
        EXPECT_EQ(end, lines[i].substr(lines[i].size() - end.size())) << (i < count ? cases[i].name : "indent") << ": "
                                                                      << lines[i];
    }
}
