/*
 * Turns bag entries into text so that tables of expected keys can be compared as strings, and
 * fills a bag from similar tables. ExpectKeys passes each key through BagValueText, which settles
 * presence and kind before ReadText fetches the value. A missing key, another kind or a failed
 * read therefore ends as a bracketed text in the assertion message. PresetKeys works the other way
 * and parses text into a typed write.
 */
#include "options/BagExpect.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "Scan/CBagJobType.h"

namespace
{
// The key's value as text; a value of the right kind that cannot be read shows as its error,
// which no expected value matches.
template <typename T, typename Print>
std::string ReadText(const CBag& bag, const std::string& key, T value, Print print)
{
    const CZuError error = bag.Read(key, value);
    return error.IsError() ? "<unreadable: " + error.AsString() + ">" : print(value);
}
}  // namespace

std::string BagValueText(const CBag& bag, const std::string& key, CBag::EKind kind)
{
    CBag::EKind held = CBag::eBool;
    if (!bag.GetKind(key, held))
        return "<absent>";
    // Read also accepts some other integer kinds, so this comparison is what makes a key held as
    // eUInt64 fail an expectation of eUInt32.
    if (held != kind)
        return "<kind " + std::to_string(int(held)) + ">";
    switch (kind)
    {
    case CBag::eBool: return ReadText(bag, key, false, [](bool v) { return std::string(v ? "true" : "false"); });
    case CBag::eInt32: return ReadText(bag, key, int32_t(0), [](int32_t v) { return std::to_string(v); });
    case CBag::eUInt32: return ReadText(bag, key, uint32_t(0), [](uint32_t v) { return std::to_string(v); });
    case CBag::eInt64: return ReadText(bag, key, int64_t(0), [](int64_t v) { return std::to_string(v); });
    case CBag::eUInt64: return ReadText(bag, key, uint64_t(0), [](uint64_t v) { return std::to_string(v); });
    case CBag::eString: return ReadText(bag, key, std::string(), [](const std::string& v) { return v; });
    // The number behind such a key is not compared; only the text "<any>" can match.
    case CBag::eAny: return "<any>";
    }
    return "<?>";
}

void ExpectKeys(const CBag& bag, const std::vector<KeyExpect>& expects)
{
    for (const KeyExpect& e : expects)
    {
        // Tested first because a null pointer must not be compared with a std::string.
        if (e.value == nullptr)
        {
            EXPECT_FALSE(bag.Exists(e.key)) << "key " << e.key << " = " << BagValueText(bag, e.key, e.kind);
        }
        else
        {
            EXPECT_EQ(BagValueText(bag, e.key, e.kind), e.value) << "key " << e.key;
        }
    }
}

void PresetKeys(CBag& bag, const std::vector<KeyPreset>& presets)
{
    for (const KeyPreset& p : presets)
    {
        std::string v = p.value;
        // Text is not validated: a boolean other than "true" is written as false, and a number
        // without leading digits as 0.
        switch (p.kind)
        {
        case CBag::eBool: bag.Write(p.key, v == "true"); break;
        case CBag::eInt32: bag.Write(p.key, int32_t(atoi(v.c_str()))); break;
        case CBag::eUInt32: bag.Write(p.key, uint32_t(strtoul(v.c_str(), nullptr, 10))); break;
        case CBag::eInt64: bag.Write(p.key, int64_t(strtoll(v.c_str(), nullptr, 10))); break;
        case CBag::eUInt64: bag.Write(p.key, uint64_t(strtoull(v.c_str(), nullptr, 10))); break;
        case CBag::eString: bag.Write(p.key, v); break;
        case CBag::eAny:
            CBagJobType::Write(bag, EScanJobType::FromNumber(uint32_t(strtoul(v.c_str(), nullptr, 10))));
            break;
        }
    }
}
