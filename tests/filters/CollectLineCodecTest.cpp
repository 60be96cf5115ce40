/*
 * Checks that file names survive being escaped into one-line records and read back. OddNames
 * supplies names with bars, line breaks, percent signs and marker-like starts; one test sends them
 * through the escape and decode functions, another through the item-line writer and parser.
 * Literal cases fix the exact escaped form and what the reader tolerates.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
std::vector<std::string> OddNames()
{
    // The length 14 counts the 13 written characters plus the literal's own zero byte, so that
    // name ends in a zero. "/\x7f" and "del" are separate literals because a hex escape takes
    // every hex digit that follows and would swallow "de".
    std::vector<std::string> names = {
        "/plain/path",
        "/with\nnewline",
        "/with\r\ncrlf",
        "/pipe|in|name",
        "/percent%25literal%",
        "/trailing blank ",
        " leading blank",
        "/-leading-dash/--x",
        "??D/looks-like-a-marker",
        "#hardlink-looking",
        "*star-first",
        "%EXTENT%lookalike",
        "/tab\there",
        std::string("/non-utf8-\xff\xfe\x80", 14),
        "/\x7f" "del",
        "",
        "%",
        "%4",
        "/ends-with-percent%",
    };
    std::string longName = "/";
    // 7 and 255 share no factor, so the bytes run through all of 1 to 255 (1, 8, 15, ...) before
    // repeating, and zero does not occur.
    for (int i = 0; i < 5000; ++i)
        longName += static_cast<char>(1 + (i * 7) % 255);
    names.push_back(longName);
    return names;
}

TEST(CollectLineCodec, RoundTripOfOddNames)
{
    for (const std::string& name : OddNames())
    {
        std::string escaped = escapeFileName(name);
        EXPECT_EQ(name, decodeFileName(escaped)) << escaped;
        // One line, no "|", and no leading marker or blank.
        EXPECT_EQ(std::string::npos, escaped.find('\n'));
        EXPECT_EQ(std::string::npos, escaped.find('\r'));
        EXPECT_EQ(std::string::npos, escaped.find('|'));
        if (!escaped.empty())
        {
            EXPECT_EQ(std::string::npos, std::string("?*# ").find(escaped[0])) << escaped;
            EXPECT_NE(' ', escaped.back());
        }
        // Old content shows that this overload replaces the output instead of appending to it.
        std::string out = "stale";
        escapeFileName(name, out);
        EXPECT_EQ(escaped, out);
        std::string back;
        decodeFileName(out, back);
        EXPECT_EQ(name, back);
    }
}

TEST(CollectLineCodec, PlainNamesStayReadable)
{
    EXPECT_EQ("/home/joe/My Documents/a b.txt", escapeFileName("/home/joe/My Documents/a b.txt"));
    EXPECT_EQ("/a%7Cb%0Ac%25", escapeFileName("/a|b\nc%"));
    EXPECT_EQ("/100%", decodeFileName("/100%"));      // a lone "%" stays
    EXPECT_EQ("/a%zz", decodeFileName("/a%zz"));      // no hex digits: kept as it is
}

TEST(CollectLineCodec, ItemLinesCarryTheSizeAfterTheLastBar)
{
    for (const std::string& name : OddNames())
    {
        std::string line;
        CCollectLineCodec::AppendItemLine(line, CCollectLineCodec::kOrdinaryStart, name, true, 18446744073709551615ull);
        EXPECT_EQ(18446744073709551615ull, CCollectLineCodec::SizeOfLine(line));
        std::string start, path;
        bool hasSize = false;
        uint64_t size = 0;
        ASSERT_TRUE(CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size));
        EXPECT_EQ("*??", start);
        EXPECT_EQ(name, path);
        EXPECT_TRUE(hasSize);
        EXPECT_EQ(18446744073709551615ull, size);

        std::string folderLine;
        CCollectLineCodec::AppendItemLine(folderLine, "*??", name, false, 0);
        // hasSize is still true from the parse above, so the check below proves that the parser
        // resets it.
        ASSERT_TRUE(CCollectLineCodec::ParseItemLine(folderLine, start, path, hasSize, size));
        EXPECT_FALSE(hasSize);
        EXPECT_EQ(name, path);
    }
    EXPECT_EQ(0u, CCollectLineCodec::SizeOfLine("*?" "?/no/size"));
    // Only the digits after the last bar count: the blank is skipped and reading stops at "a",
    // giving 12.
    EXPECT_EQ(12u, CCollectLineCodec::SizeOfLine("x|<K>v| 12abc"));
    std::string a, b;
    bool h;
    uint64_t s;
    EXPECT_FALSE(CCollectLineCodec::ParseItemLine("*?", a, b, h, s));
}
} // namespace
