/*
 * Checks how command-line tokens become options, values and typed numbers, and which error code
 * each refusal carries. CCommandLineArguments holds the tokens and finds an option by its name
 * without the dash. CArguments and CJobNumberOption read from it through a shared pointer and add
 * their own rules for numbers. Many output variables start with a marker such as -7, 9 or
 * "untouched", which shows that a refusal leaves them alone. Reading an option also marks it as
 * used, so the order of calls matters where unused arguments are counted.
 */
#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CJobNumberOption.h"
#include "support/TestNames.h"

namespace
{
// Wraps the tokens in the shared pointer that the readers take.
CCommandLineArgumentsPtr Args(const std::vector<std::string>& tokens)
{
    return std::make_shared<CCommandLineArguments>(tokens);
}
} // namespace

TEST(CCommandLineArguments, OptionsValuesAndFlags)
{
    // -x takes the first lone dash as its value, so the second dash and "stray" belong to no
    // option. The -f 4 at the end must not replace the earlier -f 2.
    CCommandLineArguments args(std::vector<std::string>{"-vm", "Instance001", "-snap", "-j", "-5", "-f", "2", "-x",
                                                        "-", "-", "stray", "-F", "upper", "-f", "4"});
    struct Case
    {
        const char* name;
        bool present;
        bool hasValue;
        const char* value;
    } cases[] = {
        {"vm", true, true, "Instance001"},
        {"snap", true, false, ""},   // followed by an option name
        {"j", true, true, "-5"},     // a dash and a digit is a value
        {"f", true, true, "2"},      // the first occurrence stands
        {"F", true, true, "upper"},  // names are case-sensitive
        {"x", true, true, "-"},      // a lone dash is a value
        {"t", false, false, ""},
    };
    for (const Case& c : cases)
    {
        // This overload asks only whether the option is present, so -snap succeeds here although
        // reading its value fails below.
        EXPECT_EQ(c.present, !args.GetOption(c.name).IsError()) << c.name;
        std::string value = "untouched";
        CZuError e = args.GetOption(c.name, value);
        EXPECT_EQ(c.hasValue, !e.IsError()) << c.name;
        EXPECT_EQ(c.hasValue ? c.value : "untouched", value) << c.name;
        if (!c.present)
        {
            // The two codes let a caller tell an option that is absent from one that was given
            // without its value.
            EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kNotFound)) << c.name;
        }
        else if (!c.hasValue)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kInvalidParameter)) << c.name;
        }
    }
}

TEST(CCommandLineArguments, UnusedArgumentsAreUnreadOptionsAndStrays)
{
    const char* argv[] = {"skerro", "-vm", "Instance001", "-jt", "1:2:3", "loose", "-adhoc", "-jt", "again"};
    // The count of 9 includes the program name, which is not kept as an argument: 8 remain, and
    // index 0 is -vm.
    CCommandLineArguments args(9, argv);
    // Nothing has been read yet, so the four are -vm, -jt, loose and -adhoc. The repeated -jt is
    // not counted separately, and the value of an option is not counted either.
    EXPECT_EQ(4, args.GetUnusedArgumentCount());
    std::string value;
    ASSERT_FALSE(args.GetOption("jt", value).IsError());
    EXPECT_EQ("1:2:3", value);
    ASSERT_FALSE(args.GetOption("adhoc").IsError());
    // Reading -jt and -adhoc took both off the list. What is left keeps its order on the command
    // line, and an option is listed with its dash but without its value.
    EXPECT_EQ((std::vector<std::string>{"-vm", "loose"}), args.GetUnusedArguments());

    EXPECT_EQ(8, args.GetArgumentCount());
    ASSERT_FALSE(args.GetArgument(0, value).IsError());
    EXPECT_EQ("-vm", value);
    ASSERT_FALSE(args.GetArgument(7, value).IsError());
    EXPECT_EQ("again", value);
    // Valid indexes run from 0 to 7; the count itself and a negative index are refused.
    EXPECT_TRUE(args.GetArgument(8, value).IsError());
    EXPECT_TRUE(args.GetArgument(-1, value).IsError());
}

namespace
{
struct JobIdCase
{
    std::vector<std::string> tokens;
    bool ok;
    int64_t value;
};

// Used by the test framework to print a case. The quotes make an empty token and the trailing
// space in "12 " visible.
std::ostream& operator<<(std::ostream& out, const JobIdCase& c)
{
    for (const std::string& token : c.tokens)
        out << '"' << token << "\" ";
    return out;
}

// The largest int64_t is accepted and one more is refused. A sign, a hexadecimal prefix, a
// trailing space and an empty value are refused too, and so are a missing value and a missing
// option.
const JobIdCase kJobIdCases[] = {
    {{"-j", "1234"}, true, 1234},
    {{"-j", "9223372036854775807"}, true, INT64_MAX},
    {{"-j", "9223372036854775808"}, false, 0},
    {{"-j", "-5"}, false, 0},
    {{"-j", "0x10"}, false, 0},
    {{"-j", "12 "}, false, 0},
    {{"-j", ""}, false, 0},
    {{"-j"}, false, 0},
    {{}, false, 0},
};

class JobIdText : public ::testing::TestWithParam<JobIdCase>
{
};
}  // namespace

TEST_P(JobIdText, IsDecimalAndNonNegative)
{
    const JobIdCase& c = GetParam();
    // No valid id is negative, so -7 can only remain if the call did not write to id.
    int64_t id = -7;
    EXPECT_EQ(c.ok, !CArguments::GetJobId(Args(c.tokens), id).IsError());
    EXPECT_EQ(c.ok ? c.value : -7, id);
}

// Test names built from parameters must be unique and may not contain spaces or dashes, so the
// joined tokens go through TestNames::FromText.
INSTANTIATE_TEST_SUITE_P(CArguments, JobIdText, ::testing::ValuesIn(kJobIdCases),
                         [](const ::testing::TestParamInfo<JobIdCase>& info) {
                             std::string line;
                             for (const std::string& token : info.param.tokens)
                                 line += (line.empty() ? "" : " ") + token;
                             return TestNames::FromText(line);
                         });

TEST(CArguments, JobIdOfNoArguments)
{
    int64_t id = -7;
    // A null pointer is answered with an error and is not dereferenced.
    EXPECT_TRUE(CArguments::GetJobId(CCommandLineArgumentsPtr(), id).IsError());
    EXPECT_EQ(-7, id);
}

// A job reads each numeric option in the form and up to the limit of its entry in the job's
// option list: what the help promises and the command-line check accepts.
TEST(CJobNumberOption, ReadsEachOptionAsItsEntrySays)
{
    // The rows differ by option: sjid and lf take decimal or hexadecimal, ab and pcj take decimal
    // only, and pcj also takes negative numbers. 0x1CE8 is 4096 + 3072 + 224 + 8 = 7400, and 0x3e9
    // is 768 + 224 + 9 = 1001. Where error is not 0, the value column is not used.
    const struct
    {
        std::vector<std::string> tokens;
        const char* name;
        uint32_t error;  // 0, or the Win32 code of the refusal
        int64_t value;
        const char* words;  // in the refusal
    } cases[] = {
        {{"-sjid", "42"}, "sjid", 0, 42, nullptr},
        {{"-sjid", "0x1CE8"}, "sjid", 0, 7400, nullptr},
        {{"-sjid", "010"}, "sjid", FXWin32::kInvalidParameter, 0, "Option -sjid has an invalid value [010]: it takes decimal digits without a leading zero"},
        {{"-sjid", "9223372036854775808"}, "sjid", FXWin32::kInvalidParameter, 0, "from 0 to 9223372036854775807"},
        {{"-sjid", "12x"}, "sjid", FXWin32::kInvalidParameter, 0, "(decimal, or hexadecimal after 0x)"},
        {{"-sjid"}, "sjid", FXWin32::kInvalidParameter, 0, "Option -sjid has no value"},
        {{"-j", "1"}, "sjid", FXWin32::kNotFound, 0, nullptr},
        {{"-lf", "0x3e9"}, "lf", 0, 1001, nullptr},
        {{"-pbr", "4294967296"}, "pbr", FXWin32::kInvalidParameter, 0, "from 0 to 4294967295"},
        {{"-ab", "0x1"}, "ab", FXWin32::kInvalidParameter, 0, "a decimal number from 0 to 1"},
        {{"-pcj", "-3"}, "pcj", 0, -3, nullptr},
        {{"-pcj", "0x10"}, "pcj", FXWin32::kInvalidParameter, 0, "a decimal number from -9223372036854775807"},
        {{"-cn", "7"}, "cn", FXWin32::kInvalidParameter, 0, "no numeric option"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("-") + c.name + " of " + ::testing::PrintToString(c.tokens));
        int64_t value = -7;
        CZuError error = CJobNumberOption::GetSigned(Args(c.tokens), c.name, value);
        if (c.error == 0)
        {
            ASSERT_FALSE(error.IsError()) << error.AsString();
            EXPECT_EQ(c.value, value);
            // The checks below are for refusals only.
            continue;
        }
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.error)) << error.AsString();
        EXPECT_EQ(-7, value);
        // A null words means that the message is not checked; otherwise it is enough that the text
        // occurs somewhere in it.
        if (c.words)
            EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find(c.words)) << error.AsString();
    }
    uint64_t ullValue = 0;
    // Starts as true, so the false expected below must have been written by the call. An absent
    // option is no error for GetIfGiven, while GetSigned reports it as kNotFound.
    bool bPresent = true;
    ASSERT_FALSE(CJobNumberOption::GetIfGiven(Args({"-j", "1"}), "sjid", bPresent, ullValue).IsError());
    EXPECT_FALSE(bPresent);
    ASSERT_FALSE(CJobNumberOption::GetIfGiven(Args({"-sjid", "0x10"}), "sjid", bPresent, ullValue).IsError());
    EXPECT_TRUE(bPresent);
    EXPECT_EQ(16u, ullValue);
}

namespace
{
struct AppIdCase
{
    const char* text;
    bool ok;
    uint32_t realmset;
    uint32_t number;
};

std::ostream& operator<<(std::ostream& out, const AppIdCase& c) { return out << '"' << c.text << '"'; }

// Both halves may use the full range of uint32_t, and 4294967296 is one too many. A missing half,
// a third part, letters and a sign are refused.
const AppIdCase kAppIdCases[] = {
    {"2:17", true, 2, 17},
    {"0:0", true, 0, 0},
    {"4294967295:4294967295", true, UINT32_MAX, UINT32_MAX},
    {"4294967296:1", false, 0, 0},
    {"2", false, 0, 0},
    {"2:", false, 0, 0},
    {":17", false, 0, 0},
    {"2:17:3", false, 0, 0},
    {"a:b", false, 0, 0},
    {"-2:17", false, 0, 0},
};

class ApplicationIdText : public ::testing::TestWithParam<AppIdCase>
{
};
}  // namespace

TEST_P(ApplicationIdText, IsRealmsetColonNumber)
{
    const AppIdCase& c = GetParam();
    std::string text = "untouched";
    // No row contains a 9, so the marker cannot be mistaken for a parsed number.
    uint32_t realmset = 9, number = 9;
    CZuError e = CArguments::GetApplicationId(Args({"-a", c.text}), text, realmset, number);
    EXPECT_EQ(c.ok, !e.IsError());
    if (c.ok)
    {
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.realmset, realmset);
        EXPECT_EQ(c.number, number);
    }
    else
    {
        EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kInvalidParameter));
        // All three outputs stay as they were, even where the first half alone was valid: "2:"
        // must not leave 2 in realmset.
        EXPECT_EQ("untouched", text);
        EXPECT_EQ(9u, realmset);
        EXPECT_EQ(9u, number);
    }
}

INSTANTIATE_TEST_SUITE_P(CArguments, ApplicationIdText, ::testing::ValuesIn(kAppIdCases),
                         [](const ::testing::TestParamInfo<AppIdCase>& info) { return "Text_" + TestNames::FromText(info.param.text); });

TEST(CArguments, ApplicationIdMissing)
{
    std::string text;
    uint32_t r, n;
    // An absent option gives kNotFound, unlike a malformed value, which gives kInvalidParameter.
    EXPECT_TRUE(FXErrorUtil::IsWin32(CArguments::GetApplicationId(Args({}), text, r, n), FXWin32::kNotFound));
}

TEST(CArguments, ClientNameAndInstance)
{
    std::string name;
    ASSERT_FALSE(CArguments::GetClientName(Args({"-cn", "client01", "-vm", "Instance001"}), name).IsError());
    EXPECT_EQ("client01", name);
    ASSERT_FALSE(CArguments::GetInstance(Args({"-cn", "client01", "-vm", "Instance001"}), name).IsError());
    EXPECT_EQ("Instance001", name);
    // An option without a value and one with an empty value are both refused. name still holds the
    // instance from the read before, which the last check relies on.
    EXPECT_TRUE(CArguments::GetClientName(Args({"-cn"}), name).IsError());
    EXPECT_TRUE(CArguments::GetClientName(Args({"-cn", ""}), name).IsError());
    EXPECT_EQ("Instance001", name);
}

// A number is refused beyond its limit, also for a limit below ten: the check must not wrap.
TEST(CArguments, PlainDecimalStaysWithinItsLimit)
{
    // With a limit of 1 and the digit 2, an unsigned limit - digit would wrap to a huge number and
    // let the 2 through. "0" is taken but "010" is not, although 10 is within 100: a leading zero
    // is refused. The last two rows are the largest uint64_t and one more.
    const struct
    {
        const char* text;
        uint64_t limit;
        bool taken;
    } rows[] = {
        {"5", 0, false},  {"0", 0, true},    {"2", 1, false},   {"1", 1, true},  {"9", 8, false},
        {"10", 9, false}, {"10", 10, true},  {"010", 100, false}, {"18446744073709551615", UINT64_MAX, true},
        {"18446744073709551616", UINT64_MAX, false},
    };
    for (const auto& row : rows)
    {
        uint64_t value = 0;
        // Only acceptance is compared here; the parsed value is not checked.
        EXPECT_EQ(row.taken, CArguments::ParsePlainDecimal(row.text, row.limit, value)) << row.text << " limit " << row.limit;
    }
}
