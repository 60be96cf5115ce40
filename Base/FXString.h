#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Base/FXPortability.h"

// String helpers. Texts are byte strings; case-insensitive operations fold ASCII letters only.
class FXString
{
public:
    static constexpr uint32_t kSplitSkipEmpty = 1;  // Split option: drop empty pieces

    // _stricmp of the two texts: negative, 0 or positive.
    static int CompareNoCase(const std::string& a, const std::string& b);
    static int CompareNoCase(const char* a, const char* b);
    static bool MatchesNoCase(const std::string& a, const std::string& b);
    static bool MatchesNoCase(const char* a, const char* b);

    // 0 exactly when a starts with b (an empty b is a prefix of every a).
    static int CompareLeft(const std::string& a, const std::string& b);
    static int CompareLeftNoCase(const std::string& a, const std::string& b);
    static bool MatchLeft(const std::string& a, const std::string& b);
    static bool MatchLeftNoCase(const std::string& a, const std::string& b);
    // True when a ends with b.
    static bool MatchRight(const std::string& a, const std::string& b);
    static bool MatchRightNoCase(const std::string& a, const std::string& b);

    static std::string ToString(const std::string& a) { return a; }
    static std::string ToString(const char* a) { return std::string(a ? a : ""); }

    // Removes the characters of the set from both ends, the start, or the end (in place).
    static void Trim(std::string& text, const std::string& characters);
    static void TrimLeft(std::string& text, const std::string& characters);
    static void TrimRight(std::string& text, const std::string& characters);
    // Blanks and tabs at both ends; line feeds stay.
    static void TrimWhiteSpace(std::string& text);

    // Remove a leading or trailing part once when it is there; answer whether they removed it.
    static bool RemoveLeft(std::string& text, const std::string& prefix);
    static bool RemoveLeftNoCase(std::string& text, const std::string& prefix);
    static bool RemoveRight(std::string& text, const std::string& suffix);
    static bool RemoveRightNoCase(std::string& text, const std::string& suffix);
    // Replaces a leading part by another text when the text starts with it; answers whether it did.
    static bool ReplaceLeft(std::string& text, const std::string& prefix, const std::string& replacement);
    // Replaces every occurrence (left to right, not overlapping); answers the number replaced.
    // An empty "from" replaces nothing.
    static size_t ReplaceAll(std::string& text, const std::string& from, const std::string& to, uint32_t flags = 0);

    // Splits at every occurrence of the separator. Empty pieces are kept (also a leading or
    // trailing one) unless the options hold kSplitSkipEmpty. An empty text gives one empty piece
    // (none with kSplitSkipEmpty). An empty separator gives the whole text as one piece.
    // The output is replaced.
    static void Split(const std::string& text, const std::string& separator, std::vector<std::string>& pieces,
                      uint32_t options = 0);
    static void Split(const std::string& text, const std::string& separator, std::list<std::string>& pieces,
                      uint32_t options = 0);
    static std::vector<std::string> Split(const std::string& text, const std::string& separator, uint32_t options = 0);

    // printf into a string.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static std::string ToLower(const std::string& text);
    static std::string ToUpper(const std::string& text);

    // Value of one hexadecimal digit (either case), -1 for any other character.
    static int HexDigitValue(char c);
    // Reads text[pos, end) as digits of base 10 or 16 into value; false on an empty run, a
    // character that is no digit of the base, or a value above limit.
    static bool ParseDigits(const std::string& text, size_t pos, size_t end, unsigned base, uint64_t limit,
                            uint64_t& value);
    // A whole decimal number (no sign, blank or other character; fits 64 bits); false leaves
    // value as it was. The signed form takes one leading "-".
    static bool ParseDecimal(const std::string& text, uint64_t& value);
    static bool ParseSignedDecimal(const std::string& text, int64_t& value);
};
