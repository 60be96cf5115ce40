#include "options/BagExpect.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "Scan/CBagJobType.h"

std::string BagValueText(const CBag& bag, const std::string& key, CBag::EKind kind)
{
    CBag::EKind held = CBag::eBool;
    if (!bag.GetKind(key, held))
        return "<absent>";
    if (held != kind)
        return "<kind " + std::to_string(int(held)) + ">";
    switch (kind)
    {
    case CBag::eBool: { bool v = false; bag.Read(key, v); return v ? "true" : "false"; }
    case CBag::eInt32: { int32_t v = 0; bag.Read(key, v); return std::to_string(v); }
    case CBag::eUInt32: { uint32_t v = 0; bag.Read(key, v); return std::to_string(v); }
    case CBag::eInt64: { int64_t v = 0; bag.Read(key, v); return std::to_string(v); }
    case CBag::eUInt64: { uint64_t v = 0; bag.Read(key, v); return std::to_string(v); }
    case CBag::eString: { std::string v; bag.Read(key, v); return v; }
    case CBag::eAny: return "<any>";
    }
    return "<?>";
}

void ExpectKeys(const CBag& bag, const std::vector<KeyExpect>& expects)
{
    for (const KeyExpect& e : expects)
    {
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
