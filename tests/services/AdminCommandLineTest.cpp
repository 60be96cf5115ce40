// The command line every skerro-admin command parses through: numbers are decimal and within
// their range (no other base, sign or blank slips through), and words, options and the
// sub-command are told apart the same way for every command.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Config/CAdminCommandLine.h"

namespace
{
// Three tests build on one another: single numbers first, then an application id made of two of
// them, then whole argument lists with options and a sub-command. Each is table driven, and a
// refusal is checked by its effect as well as its return value: a number parser leaves its output
// alone, while the application id and line parsers put an exact sentence in the problem string.
TEST(AdminCommandLine, NumbersAreDecimalWithinTheirRange)
{
    struct WholeRow
    {
        const char* text;
        unsigned long long max;
        bool ok;
        unsigned long long value;
    };
    // The maximum is inclusive: with 10 as the limit "10" passes and "11" fails.
    // 18446744073709551616 is one more than UINT64_MAX, so a parser that let the sum wrap would
    // wrongly accept it as 0.
    for (const WholeRow& row : {WholeRow{"0", 10, true, 0}, WholeRow{"10", 10, true, 10}, WholeRow{"11", 10, false, 0},
                                WholeRow{"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
                                WholeRow{"18446744073709551616", UINT64_MAX, false, 0},
                                WholeRow{"010", UINT64_MAX, false, 0}, WholeRow{"00", UINT64_MAX, false, 0},
                                WholeRow{"0x10", UINT64_MAX, false, 0}, WholeRow{"", UINT64_MAX, false, 0},
                                WholeRow{" 1", UINT64_MAX, false, 0}, WholeRow{"1 ", UINT64_MAX, false, 0},
                                WholeRow{"+1", UINT64_MAX, false, 0}, WholeRow{"-1", UINT64_MAX, false, 0},
                                WholeRow{"1e3", UINT64_MAX, false, 0}})
    {
        SCOPED_TRACE(row.text);
        // No row expects 77, so finding it afterwards proves that a refused text did not touch the
        // output.
        unsigned long long value = 77;
        EXPECT_EQ(row.ok, CAdminCommandLine::ParseWhole(row.text, row.max, value));
        EXPECT_EQ(row.ok ? row.value : 77, value);
        // Zero is where the two parsers part: "0" is a whole number but not a positive one. Every
        // text refused above must be refused here too.
        const bool positive = row.ok && row.value > 0;
        EXPECT_EQ(positive, CAdminCommandLine::ParsePositive(row.text, row.max, value));
    }

    struct SignedRow
    {
        const char* text;
        long long min;
        long long max;
        bool ok;
        long long value;
    };
    // The rows come in pairs around each limit, as -2147483648 accepted and -2147483649 refused.
    // LLONG_MIN has no positive counterpart in a long long, so reading the digits first and
    // negating afterwards would overflow on it. Ranges that exclude zero are covered as well: "-3"
    // lies in -5 to -2, "-1" is above it.
    for (const SignedRow& row :
         {SignedRow{"-2147483648", INT32_MIN, INT32_MAX, true, INT32_MIN},
          SignedRow{"-2147483649", INT32_MIN, INT32_MAX, false, 0}, SignedRow{"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
          SignedRow{"2147483648", INT32_MIN, INT32_MAX, false, 0},
          SignedRow{"-9223372036854775808", LLONG_MIN, LLONG_MAX, true, LLONG_MIN},
          SignedRow{"-9223372036854775809", LLONG_MIN, LLONG_MAX, false, 0},
          SignedRow{"9223372036854775807", LLONG_MIN, LLONG_MAX, true, LLONG_MAX},
          SignedRow{"9223372036854775808", LLONG_MIN, LLONG_MAX, false, 0}, SignedRow{"0", -5, 5, true, 0},
          SignedRow{"-5", -5, 5, true, -5}, SignedRow{"-6", -5, 5, false, 0}, SignedRow{"-1", 1, 5, false, 0},
          SignedRow{"-3", -5, -2, true, -3}, SignedRow{"-1", -5, -2, false, 0}, SignedRow{"-0", -5, 5, false, 0},
          SignedRow{"-", -5, 5, false, 0}, SignedRow{"-01", -5, 5, false, 0}, SignedRow{"--1", -5, 5, false, 0},
          SignedRow{"+1", -5, 5, false, 0}})
    {
        SCOPED_TRACE(row.text);
        long long value = 77;
        EXPECT_EQ(row.ok, CAdminCommandLine::ParseSigned(row.text, row.min, row.max, value));
        EXPECT_EQ(row.ok ? row.value : 77, value);
    }
}

TEST(AdminCommandLine, AnApplicationIdIsTwoNumbersAndNothingMore)
{
    // Both halves take the full uint32_t range, zero included.
    uint32_t realmset = 0, number = 0;
    std::string problem;
    ASSERT_TRUE(CAdminCommandLine::ParseApp("--app", "4294967295:0", realmset, number, problem)) << problem;
    EXPECT_EQ(UINT32_MAX, realmset);
    EXPECT_EQ(0u, number);
    // 4294967296 is one past UINT32_MAX and would turn into 0 if it were cut to 32 bits instead of
    // refused.
    for (const char* text : {"2:17:3", "2:17:", ":17", "2:", "17", "2:4294967296", "2: 17", "2:+17"})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(CAdminCommandLine::ParseApp("--app", text, realmset, number, problem));
        // The message quotes the whole argument, not just the half that failed.
        EXPECT_EQ("--app needs <realmset>:<number>, for example 2:17, not [" + std::string(text) + "]", problem);
    }
    // A number with a leading zero is said to have one.
    for (const char* text : {"02:17", "2:017", "2:00"})
    {
        SCOPED_TRACE(text);
        // "2:00" counts as a leading zero, although the single digit in "4294967295:0" was
        // accepted above.
        EXPECT_FALSE(CAdminCommandLine::ParseApp("--app", text, realmset, number, problem));
        EXPECT_EQ("--app needs <realmset>:<number>, for example 2:17 without a leading zero, not [" + std::string(text) + "]",
                  problem);
    }
}

TEST(AdminCommandLine, WordsOptionsAndSubCommandsAreToldApart)
{
    // As the calls below show, the second field lets an option be repeated and the third makes it
    // a flag without a value. With neither set, an option takes one value and may be given once.
    const std::vector<CAdminCommandLine::SOption> known = {
        {"--section"}, {"--path", true}, {"--aged", false, true}};
    CAdminCommandLine line;
    std::string problem;
    // Parsing starts at index 2, past "setting" and "set". An option that needs a value takes the
    // next argument as it stands, so "--S" becomes the value of --section and not an unknown
    // option. Since --aged takes none, the "b=" after it is a word.
    ASSERT_TRUE(line.Parse({"setting", "set", "a=1", "--section", "--S", "--aged", "b=", "--path", "/x", "--path", "/y"}, 2,
                           "setting set", known, problem, true))
        << problem;
    EXPECT_EQ((std::vector<std::string>{"a=1", "b="}), line.Words());
    EXPECT_EQ("--S", line.Get("--section"));
    EXPECT_TRUE(line.Has("--aged"));
    // Repeated values come back in the order given.
    EXPECT_EQ((std::vector<std::string>{"/x", "/y"}), line.All("--path"));

    struct Row
    {
        std::vector<std::string> args;
        bool takesWords;
        const char* problem;
    };
    // Option names must match in full: "--sections" is not taken for "--section". In the first row
    // "x" follows a flag, so it is a word, and this command accepts none.
    for (const Row& row : {Row{{"c", "s", "--aged", "x"}, false, "c s takes no word [x]: options only"},
                           Row{{"c", "s", "--sections", "x"}, true, "unknown option --sections of c s"},
                           Row{{"c", "s", "--aged", "--aged"}, true, "option --aged of c s is given twice"},
                           Row{{"c", "s", "x", "--section"}, true, "option --section of c s needs a value"}})
    {
        SCOPED_TRACE(row.problem);
        EXPECT_FALSE(line.Parse(row.args, 2, "c s", known, problem, row.takesWords));
        EXPECT_EQ(row.problem, problem);
    }

    // The sub-command chooses the options, and messages name the command with it.
    const std::vector<CAdminCommandLine::SSubCommand> subs = {
        {"install", {{"--from"}}}, {"add-document", {{"--guid"}}}, {"clear", {}}};
    // This overload finds the sub-command right after the command name and parses the rest with
    // that sub-command's options.
    ASSERT_TRUE(line.Parse({"objsrv", "install", "--from", "/lib"}, "objsrv", subs, problem)) << problem;
    EXPECT_EQ("install", line.Sub());
    EXPECT_EQ("/lib", line.Get("--from"));
    // --from is known to install but not to clear, so it is refused here.
    EXPECT_FALSE(line.Parse({"objsrv", "clear", "--from", "/lib"}, "objsrv", subs, problem));
    EXPECT_EQ("unknown option --from of objsrv clear", problem);
    // A word where the sub-command goes is named as not one of them.
    const std::pair<std::vector<std::string>, const char*> missing[] = {
        {{"objsrv"}, "objsrv needs install, add-document or clear"},
        {{"objsrv", "--from", "/lib"}, "objsrv needs install, add-document or clear, not [--from]"},
        {{"objsrv", "Clear"}, "objsrv needs install, add-document or clear, not [Clear]"},
    };
    for (const auto& [args, said] : missing)
    {
        // The ", not [...]" ending appears only when something stands in the sub-command's place.
        // Matching is case sensitive, so "Clear" is not clear.
        EXPECT_FALSE(line.Parse(args, "objsrv", subs, problem));
        EXPECT_EQ(said, problem);
        // The command name stays available even after a failed parse.
        EXPECT_EQ("objsrv", line.Command());
    }
    // Where a sub-command takes a password, the word may be one: it is not repeated.
    EXPECT_FALSE(line.Parse({"controlhost", "hunter2"}, "controlhost", {{"add", {{"--id"}}, false, true}}, problem));
    // The last true in the "add" entry is what makes the message say "the word given" in place of
    // the word.
    EXPECT_EQ(std::string::npos, problem.find("hunter2")) << problem;
    EXPECT_EQ(0u, problem.find("controlhost needs add, not the word given")) << problem;
    // With a single sub-command the list has neither comma nor "or".
    EXPECT_FALSE(line.Parse({"data-mover"}, "data-mover", {{"keep", {}}}, problem));
    EXPECT_EQ("data-mover needs keep", problem);
}
}  // namespace
