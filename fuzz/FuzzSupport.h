#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Shared pieces of the fuzz targets: property checks that stop the run with a readable reason,
// a quiet private environment, and input splitting.

// The text with every byte outside printable ASCII written as \xHH, for failure messages.
inline std::string FuzzShow(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += char(c);
        else
        {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

[[noreturn]] inline void FuzzFail(const char* file, int line, const char* condition, const std::string& detail)
{
    fprintf(stderr, "%s:%d: property violated: %s\n%s\n", file, line, condition, detail.c_str());
    fflush(stderr);
    abort();
}

// FUZZ_CHECK(condition, detail): a violated property aborts, so that libFuzzer keeps the input
// and the replay test fails.
#define FUZZ_CHECK(condition, detail)                                                                                 \
    do                                                                                                                \
    {                                                                                                                 \
        if (!(condition))                                                                                             \
            FuzzFail(__FILE__, __LINE__, #condition, (detail));                                                       \
    } while (0)

// Once per process: the log goes to /dev/null and the agent home is a fresh private folder, so
// that a target reads no settings of the machine and writes nothing outside that folder (removed
// at a normal exit). Answers the folder.
const std::string& FuzzPrivateHome();

// The input split at every separator byte (n separators give n + 1 pieces).
inline std::vector<std::string> FuzzSplit(const uint8_t* data, size_t size, char separator)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i)
    {
        if (char(data[i]) == separator)
            pieces.emplace_back();
        else
            pieces.back() += char(data[i]);
    }
    return pieces;
}
