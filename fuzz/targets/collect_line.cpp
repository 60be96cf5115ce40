// Collect-line codec (CollectLineCodec.h): escape -> decode and write -> parse give the input
// back, the line's option fields included; an encoded name never holds a raw "|" or line break, never starts like a line marker and
// never begins or ends with a blank; decoding any text and encoding it again is stable.
//
// Input: one flag byte (bit 0: the item has a size, bit 1: it is marked for content push, bit 2:
// it is a migration-assistant path), eight size bytes, three start characters,
// then the name. Shorter inputs are taken as the name alone.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
void CheckEncoded(const std::string& name, const std::string& encoded)
{
    const std::string what = "name [" + FuzzShow(name) + "] encoded [" + FuzzShow(encoded) + "]";
    FUZZ_CHECK(encoded.find_first_of("|\n\r") == std::string::npos, what);
    FUZZ_CHECK(encoded.empty() || (encoded[0] != '?' && encoded[0] != '*' && encoded[0] != '#' && encoded[0] != ' '),
               what);
    FUZZ_CHECK(encoded.empty() || encoded.back() != ' ', what);
    FUZZ_CHECK(encoded.compare(0, 8, "%EXTENT%") != 0, what);
    for (unsigned char c : encoded)
        FUZZ_CHECK(c >= 0x20 && c != 0x7F, what + " holds a control byte");
    FUZZ_CHECK(decodeFileName(encoded) == name, what + " decodes to [" + FuzzShow(decodeFileName(encoded)) + "]");
    std::string viaOut = "stale";
    escapeFileName(name, viaOut);
    FUZZ_CHECK(viaOut == encoded, what + " the two escapeFileName forms differ");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The whole input as a name, and as text to decode.
    CheckEncoded(input, escapeFileName(input));
    const std::string decoded = decodeFileName(input);
    std::string decodedOut = "stale";
    decodeFileName(input, decodedOut);
    FUZZ_CHECK(decoded == decodedOut, "text [" + FuzzShow(input) + "] the two decodeFileName forms differ");
    FUZZ_CHECK(decodeFileName(escapeFileName(decoded)) == decoded, "text [" + FuzzShow(input) + "]");
    // A text without "%" decodes to itself.
    if (input.find('%') == std::string::npos)
        FUZZ_CHECK(decoded == input, "text [" + FuzzShow(input) + "]");

    // Arbitrary lines parse without harm.
    std::string start, path;
    bool hasSize = false;
    uint64_t lineSize = 0;
    CCollectLineCodec::ParseItemLine(input, start, path, hasSize, lineSize);
    CCollectLineCodec::SizeOfLine(input);
    std::string value;
    CCollectLineCodec::FindOptionField(input, CCollectLineCodec::kContentPushTag, value);

    if (size < 12)
        return 0;
    const bool withSize = data[0] & 1;
    const bool contentPush = data[0] & 2;
    const bool migration = data[0] & 4;
    uint64_t itemSize = 0;
    memcpy(&itemSize, data + 1, sizeof itemSize);
    char startCharacters[3] = {char(data[9]), char(data[10]), char(data[11])};
    // Start characters are the writer's own markers; they never hold "|" or a line break.
    for (char& c : startCharacters)
        if (c == '|' || c == '\n' || c == '\r')
            c = '?';
    const std::string name = input.substr(12);
    std::string line = "kept:";
    std::string fields;
    if (contentPush)
        CCollectLineCodec::AppendOptionField(fields, CCollectLineCodec::kContentPushTag, "1");
    if (migration)
        CCollectLineCodec::AppendOptionField(fields, CCollectLineCodec::kMigrationAssistantTag, "1");
    CCollectLineCodec::AppendItemLine(line, startCharacters, name, fields, withSize, itemSize);
    const std::string what = "item [" + FuzzShow(name) + "] line [" + FuzzShow(line) + "]";
    FUZZ_CHECK(line.compare(0, 5, "kept:") == 0, what);
    line.erase(0, 5);
    FUZZ_CHECK(line.find_first_of("\n\r") == std::string::npos, what);
    start.clear();
    path.clear();
    FUZZ_CHECK(CCollectLineCodec::ParseItemLine(line, start, path, hasSize, lineSize), what);
    FUZZ_CHECK(start == std::string(startCharacters, 3), what + " start characters");
    FUZZ_CHECK(path == name, what + " path [" + FuzzShow(path) + "]");
    FUZZ_CHECK(hasSize == withSize, what + " has size");
    FUZZ_CHECK(lineSize == (withSize ? itemSize : 0), what + " size " + std::to_string(lineSize));
    FUZZ_CHECK(CCollectLineCodec::SizeOfLine(line) == (withSize ? itemSize : 0), what + " SizeOfLine");
    value.clear();
    FUZZ_CHECK(CCollectLineCodec::FindOptionField(line, CCollectLineCodec::kContentPushTag, value) == contentPush &&
                   (!contentPush || value == "1"),
               what + " content push");
    FUZZ_CHECK(CCollectLineCodec::FindOptionField(line, CCollectLineCodec::kMigrationAssistantTag, value) == migration,
               what + " migration assistant");
    return 0;
}
