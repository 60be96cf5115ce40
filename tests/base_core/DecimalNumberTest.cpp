/*
 * Runs one table of texts through the unsigned and the signed decimal parser and checks both the
 * answer and the output variable. Each row gives the two outcomes separately, since a text such as
 * "-42" is valid for only one of the parsers.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Base/FXString.h"

// Whole decimal numbers of the work files: nothing but digits (and one "-" when signed), 64 bits.
TEST(DecimalNumber, WholeNumbersOnly)
{
    struct Row
    {
        const char* text;
        bool unsignedOk;
        uint64_t unsignedValue;
        bool signedOk;
        int64_t signedValue;
    } rows[] = {
        {"0", true, 0, true, 0},
        {"42", true, 42, true, 42},
        {"-42", false, 0, true, -42},
        {"18446744073709551615", true, UINT64_MAX, false, 0},
        {"18446744073709551616", false, 0, false, 0},
        {"9223372036854775807", true, 9223372036854775807ull, true, INT64_MAX},
        {"-9223372036854775808", false, 0, true, INT64_MIN},
        {"-9223372036854775809", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"+1", false, 0, false, 0},
        {" 1", false, 0, false, 0},
        {"1 ", false, 0, false, 0},
        {"0x10", false, 0, false, 0},
        {"1e3", false, 0, false, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        // The 7 is a marker that no row expects as a value: a refused text must leave the output
        // as it was, so after "1e3" both variables still hold 7.
        uint64_t u = 7;
        int64_t s = 7;
        EXPECT_EQ(row.unsignedOk, FXString::ParseDecimal(row.text, u));
        EXPECT_EQ(row.unsignedOk ? row.unsignedValue : 7u, u);
        EXPECT_EQ(row.signedOk, FXString::ParseSignedDecimal(row.text, s));
        EXPECT_EQ(row.signedOk ? row.signedValue : 7, s);
    }
}
