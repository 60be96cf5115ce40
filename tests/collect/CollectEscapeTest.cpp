#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
// The encoding rule byte by byte, as the format states it: the escaper copies whole runs of
// plain bytes (eight at a time), so it is checked against this plain form.
std::string EscapeByteByByte(const std::string& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool always = c == '%' || c == '|' || c < 0x20 || c == 0x7F;
        const bool first = i == 0 && (c == '?' || c == '*' || c == '#' || c == ' ');
        const bool last = i + 1 == name.size() && c == ' ';
        if (always || first || last)
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        else
            out += char(c);
    }
    return out;
}

void ExpectEncodedAsTheRuleSays(const std::string& name)
{
    std::string escaped = "prefix";
    CCollectLineCodec::Escape(name, escaped);
    ASSERT_EQ("prefix" + EscapeByteByByte(name), escaped) << "name of " << name.size() << " bytes";
    std::string decoded;
    CCollectLineCodec::Decode(escaped.substr(6), decoded);
    ASSERT_EQ(name, decoded);
}

// Every byte value at every position of names whose lengths cross the 8- and 16-byte steps of
// the escaper, with plain bytes around it: a byte that needs encoding is never missed in any lane,
// and the first and last positions keep their own rules.
TEST(CollectLineEscape, EveryByteAtEveryPositionFollowsTheRule)
{
    for (int value = 0; value < 256; ++value)
        for (size_t length = 1; length <= 35; ++length)
            for (size_t position = 0; position < length; ++position)
            {
                std::string name(length, 'a');
                name[position] = char(value);
                ExpectEncodedAsTheRuleSays(name);
                if (HasFatalFailure())
                    return;
            }
}

// Names made mostly of the bytes that matter (blanks, markers, "%", "|", control bytes, 0x7F,
// bytes above 0x7F) in random mixes and lengths, long ones included.
TEST(CollectLineEscape, RandomNamesFollowTheRuleAndDecodeBack)
{
    const std::string alphabet = std::string(" ?*#%|\t\n\r\x01\x1f\x7f\x80\xff\xc3\xa9/._-aZ09") + '\0';
    std::mt19937 random(20261212);
    for (int round = 0; round < 4000; ++round)
    {
        const size_t length = random() % (round % 10 == 0 ? 700 : 40);
        std::string name;
        for (size_t i = 0; i < length; ++i)
            name += random() % 3 ? char('a' + random() % 26) : alphabet[random() % alphabet.size()];
        ExpectEncodedAsTheRuleSays(name);
        if (HasFatalFailure())
            return;
    }
    std::string empty;
    CCollectLineCodec::Escape("", empty);
    EXPECT_EQ("", empty);
}

TEST(CollectLineEscape, DecodeKeepsPercentsThatAreNotEscapes)
{
    const struct
    {
        const char* text;
        const char* decoded;
    } cases[] = {{"%", "%"}, {"a%", "a%"}, {"%4", "%4"}, {"%4G%41", "%4GA"}, {"%%41", "%A"}, {"x%7c%7C", "x||"},
                 {"%41%", "A%"}, {"100%", "100%"}};
    for (const auto& c : cases)
    {
        std::string out;
        CCollectLineCodec::Decode(c.text, out);
        EXPECT_EQ(c.decoded, out) << c.text;
    }
}
} // namespace
