#pragma once
#include <string>
#include <vector>

// The text form of the agent settings file:
//
//   # comment (also ";")
//   [FileSystemAgent]
//   nDumpErrorControl=1
//   sSomeText=value with \x0A escaped bytes\x20
//
// A section header is "[" name "]"; a value line is name "=" value. Blanks around the name and
// around the value are not part of them. Names, section names and values are byte strings
// escaped as follows: "\\" is a backslash, "\xHH" (two hexadecimal digits) any byte; the writer
// escapes bytes below 0x20, 0x7F, the backslash, "=" and "[" "]" in names, "]" in section names,
// and a leading or trailing blank of a value, so that every byte string round-trips. Other
// bytes (UTF-8 included) are written as they are. Lines before the first section header, lines
// without "=" and lines with a broken escape are malformed: they are skipped when reading and
// kept unchanged when the file is rewritten, as are comments and blank lines.
class CSettingsFile
{
public:
    CSettingsFile() {}

    // The longest line the file may hold, both as read and as the writer would write it again.
    static constexpr size_t kMaxLineBytes = 64 * 1024;

    // Replaces the content with the parsed text; malformed lines are collected (line number and
    // text) for the caller to report. A line longer than kMaxLineBytes refuses the whole text:
    // false, the content is empty and GetError() says which line.
    bool Parse(const std::string& text);
    const std::string& GetError() const { return m_error; }
    std::string Render() const;

    const std::vector<std::pair<int, std::string>>& GetMalformedLines() const { return m_malformed; }

    // Lookups ignore ASCII case; the first matching line of the first matching section wins.
    bool Get(const std::string& section, const std::string& name, std::string& value) const;
    struct Value
    {
        std::string section;
        std::string name;
        std::string value;
    };
    // Every setting as Get reads it, in file order: of lines of one name (in sections of one name)
    // only the first.
    std::vector<Value> Values() const;
    // Whether a malformed line of the section reads as a value line of that name (a broken escape
    // in its value, say): the value the writer meant is then missing from Get.
    bool HasMalformedValue(const std::string& section, const std::string& name) const;
    // Replaces the first matching value (dropping later duplicates of it) or appends it to the
    // section, creating the section at the end when missing. False, and nothing changed, when the
    // section or value line would be longer than kMaxLineBytes.
    bool Set(const std::string& section, const std::string& name, const std::string& value);
    // Removes every matching value; true when one existed.
    bool Remove(const std::string& section, const std::string& name);

    static std::string Escape(const std::string& raw, const char* alsoEscaped, bool escapeOuterBlanks);
    static bool Unescape(const std::string& escaped, std::string& raw);

private:
    struct Line
    {
        enum Kind
        {
            eRaw,     // comment, blank or malformed line: kept as it is
            eSection, // section header
            eValue    // name=value
        } kind;
        std::string raw;   // the line as read (eRaw) ; empty for lines created here
        std::string name;  // section name (eSection) or value name (eValue), unescaped
        std::string value; // unescaped value (eValue)
    };

    static std::string RenderLine(const Line& line);
    bool Refuse(int number, size_t bytes);
    int FindSection(const std::string& section) const;
    static bool EqualNoCase(const std::string& a, const std::string& b);

    std::vector<Line> m_lines;
    std::vector<std::pair<int, std::string>> m_malformed;
    std::string m_error;
};
