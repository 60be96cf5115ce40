#pragma once
#include <string>
#include <vector>

#include "Base/CBag.h"

// Short names of the value kinds for the tables of keys.
namespace BagKinds
{
const CBag::EKind B = CBag::eBool;
const CBag::EKind I32 = CBag::eInt32;
const CBag::EKind U32 = CBag::eUInt32;
const CBag::EKind U64 = CBag::eUInt64;
const CBag::EKind S = CBag::eString;
const CBag::EKind JOBTYPE = CBag::eAny;  // a job type number held as EScanJobType
}  // namespace BagKinds

// One expected bag key: its kind and its value as text ("true"/"false", decimal numbers, the
// string itself). A null value means that the key must be absent.
struct KeyExpect
{
    const char* key;
    CBag::EKind kind;
    const char* value;
};

// The value of a key of this kind as text; "<absent>" or "<kind N>" when it cannot be read so.
std::string BagValueText(const CBag& bag, const std::string& key, CBag::EKind kind);

// Checks every expectation with gtest assertions.
void ExpectKeys(const CBag& bag, const std::vector<KeyExpect>& expects);

// A value preset in the bag before loading (kind eAny: a job type number held as EScanJobType).
struct KeyPreset
{
    const char* key;
    CBag::EKind kind;
    const char* value;
};
void PresetKeys(CBag& bag, const std::vector<KeyPreset>& presets);
