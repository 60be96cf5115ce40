/*
 * Turns settings text into an ordered list of lines, answers lookups on it, edits it and writes it
 * back as text. Parse fills m_lines and the other members search or change that list, walking from
 * the top and tracking the current section at each header, so the order of lines carries meaning.
 * Names and values are held unescaped; escaping happens only in RenderLine. Parse and Set both
 * measure lines as RenderLine would write them, so an accepted line also fits the limit after
 * rewriting.
 */
#include "Platform/Config/CSettingsFile.h"

#include <cstring>
#include <set>
#include <utility>

#include "Base/FXString.h"

namespace
{
const char* const kBlanks = " \t";

// Strips spaces and tabs only. A CR is not a blank here, so callers remove it first. Text of
// nothing but blanks gives an empty string.
std::string TrimBlanks(const std::string& text)
{
    size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(kBlanks);
    return text.substr(begin, end - begin + 1);
}

// Position of the first "=" that is not part of an escape (escapes never produce a raw "=").
size_t FindSeparator(const std::string& line)
{
    return line.find('=');
}
} // namespace

// With alsoEscaped "=[]" and outer blanks on, the raw name " a=b" becomes "\x20a\x3Db".
// Backslashes are doubled whatever the arguments, as Unescape treats each one as the start of an
// escape.
std::string CSettingsFile::Escape(const std::string& raw, const char* alsoEscaped, bool escapeOuterBlanks)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
    {
        // Without the unsigned conversion, UTF-8 bytes could be negative where char is signed,
        // pass the test for control bytes and index hex out of range.
        unsigned char c = (unsigned char)raw[i];
        // Escaping just the outermost space is enough, because trimming stops at the first byte
        // that is not a blank: "  a" is written as "\x20 a". Tabs are below 0x20 and are escaped
        // wherever they stand.
        bool outerBlank = escapeOuterBlanks && (c == ' ') && (i == 0 || i + 1 == raw.size());
        if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7F || outerBlank || (c && alsoEscaped && strchr(alsoEscaped, c)))
        {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        else
            out += char(c);
    }
    return out;
}

// The result is built in a local string and swapped in at the end, so raw keeps its old content
// when an escape is broken.
bool CSettingsFile::Unescape(const std::string& escaped, std::string& raw)
{
    std::string out;
    out.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i)
    {
        char c = escaped[i];
        if (c != '\\')
        {
            out += c;
            continue;
        }
        if (i + 1 < escaped.size() && escaped[i + 1] == '\\')
        {
            out += '\\';
            i += 1;
            continue;
        }
        // Both digits must lie inside the string. A cut-off "\x4" at the end, like an unknown
        // escape such as "\q", falls through to the false below.
        if (i + 3 < escaped.size() && escaped[i + 1] == 'x')
        {
            int high = FXString::HexDigitValue(escaped[i + 2]);
            int low = FXString::HexDigitValue(escaped[i + 3]);
            if (high >= 0 && low >= 0)
            {
                out += char((high << 4) | low);
                i += 3;
                continue;
            }
        }
        return false;
    }
    raw.swap(out);
    return true;
}

bool CSettingsFile::EqualNoCase(const std::string& a, const std::string& b)
{
    // Byte by byte over the whole length (names may hold NUL bytes), folding ASCII letters only.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        unsigned char x = (unsigned char)a[i];
        unsigned char y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Drops everything read so far, so a refused text leaves no half-loaded settings. The result is
// always false, which lets Parse return it directly.
bool CSettingsFile::Refuse(int number, size_t bytes)
{
    m_lines.clear();
    m_malformed.clear();
    m_error = "line " + std::to_string(number) + " has " + std::to_string(bytes) + " bytes, more than the " +
              std::to_string(kMaxLineBytes) + " a settings line may have";
    return false;
}

bool CSettingsFile::Parse(const std::string& text)
{
    m_lines.clear();
    m_malformed.clear();
    m_error.clear();
    bool inSection = false;
    size_t pos = 0;
    int number = 0;
    // A final newline does not create an extra empty line: after "[A]\n" pos equals the size and
    // the loop ends.
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        ++number;
        // Tested before the line is copied. The CR counts towards the length, the newline does
        // not, and a line of exactly kMaxLineBytes passes.
        if (end - pos > kMaxLineBytes)
            return Refuse(number, end - pos);
        Line entry;
        entry.kind = Line::eRaw;
        // A kept line is written back byte for byte, its CR included.
        entry.raw = text.substr(pos, end - pos);
        pos = end + 1;
        // The CR is removed from a copy, since TrimBlanks would leave it and "a=1\r" would
        // otherwise store the CR as part of the value.
        std::string line = entry.raw;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();

        std::string trimmed = TrimBlanks(line);
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
        {
            m_lines.push_back(entry);
            continue;
        }
        bool ok = false;
        if (trimmed[0] == '[')
        {
            if (trimmed.size() >= 2 && trimmed.back() == ']' &&
                Unescape(trimmed.substr(1, trimmed.size() - 2), entry.name) && !entry.name.empty())
            {
                entry.kind = Line::eSection;
                inSection = true;
                ok = true;
            }
        }
        else if (inSection)
        {
            // The first "=" splits the line, so "a=b=c" has the name "a" and the value "b=c".
            size_t separator = FindSeparator(trimmed);
            // Trimming has to come before unescaping: a blank written as \x20 then survives, while
            // plain blanks around the text are dropped. An empty name makes the line malformed; an
            // empty value is accepted.
            if (separator != std::string::npos && separator > 0 &&
                Unescape(TrimBlanks(trimmed.substr(0, separator)), entry.name) && !entry.name.empty() &&
                Unescape(TrimBlanks(trimmed.substr(separator + 1)), entry.value))
            {
                entry.kind = Line::eValue;
                ok = true;
            }
        }
        if (!ok)
        {
            entry.kind = Line::eRaw;
            m_malformed.emplace_back(number, line);
        }
        else
        {
            // The writer may need more room than the line took (escaped bytes).
            const size_t rendered = RenderLine(entry).size();
            // For example, 20000 tab bytes inside a value take 20000 bytes as read but 80000 when
            // written as \x09, which is over 65536.
            if (rendered > kMaxLineBytes)
                return Refuse(number, rendered);
        }
        m_lines.push_back(entry);
    }
    return true;
}

// Each kind escapes what would mislead Parse. A value needs no extra characters, because its own
// "=" comes after the separator.
std::string CSettingsFile::RenderLine(const Line& line)
{
    switch (line.kind)
    {
    case Line::eRaw:
        return line.raw;
    case Line::eSection:
        return "[" + Escape(line.name, "]", true) + "]";
    case Line::eValue:
        break;
    }
    // An escaped "=" cannot be taken for the separator, and an escaped "[" at the start cannot
    // make the line look like a header.
    std::string name = Escape(line.name, "=[]", true);
    // A name must not read back as a comment.
    if (name[0] == '#')
        name.replace(0, 1, "\\x23");
    else if (name[0] == ';')
        name.replace(0, 1, "\\x3B");
    return name + "=" + Escape(line.value, nullptr, true);
}

// Every line gets a newline, the last one too, even if the parsed text ended without one.
std::string CSettingsFile::Render() const
{
    std::string text;
    for (const Line& line : m_lines)
    {
        text += RenderLine(line);
        text += '\n';
    }
    return text;
}

// Gives the index in m_lines of the first header with that name, or -1. Set uses it to choose
// where a new value goes.
int CSettingsFile::FindSection(const std::string& section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        if (m_lines[i].kind == Line::eSection && EqualNoCase(m_lines[i].name, section))
            return int(i);
    }
    return -1;
}

// The flag is worked out again at each header, so a repeated section is searched as well: with [A]
// x=1, [B], [A] y=2, looking up y in A gives 2. The output is untouched when nothing matches.
bool CSettingsFile::Get(const std::string& section, const std::string& name, std::string& value) const
{
    bool inSection = false;
    for (const Line& line : m_lines)
    {
        if (line.kind == Line::eSection)
            inSection = EqualNoCase(line.name, section);
        else if (inSection && line.kind == Line::eValue && EqualNoCase(line.name, name))
        {
            value = line.value;
            return true;
        }
    }
    return false;
}

std::vector<CSettingsFile::Value> CSettingsFile::Values() const
{
    std::vector<Value> values;
    // Keys are lowercased with the same ASCII folding as EqualNoCase, while the results keep the
    // spelling of the file. A pair is used because names may hold any byte, so two different pairs
    // could join into the same string.
    std::set<std::pair<std::string, std::string>> seen;
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return text;
    };
    std::string section;
    for (const Line& line : m_lines)
    {
        if (line.kind == Line::eSection)
            section = line.name;
        else if (line.kind == Line::eValue && seen.insert({lower(section), lower(line.name)}).second)
            values.push_back({section, line.name, line.value});
    }
    return values;
}

// Searches the lines Parse kept as eRaw, repeating its trimming and splitting. For "Size=a\q" Get
// finds nothing, but this returns true for "size".
bool CSettingsFile::HasMalformedValue(const std::string& section, const std::string& name) const
{
    bool inSection = false;
    for (const Line& line : m_lines)
    {
        if (line.kind == Line::eSection)
            inSection = EqualNoCase(line.name, section);
        if (!inSection || line.kind != Line::eRaw)
            continue;
        std::string text = line.raw;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        const std::string trimmed = TrimBlanks(text);
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
            continue;
        const size_t separator = FindSeparator(trimmed);
        if (separator == std::string::npos)
            continue;
        std::string lineName = TrimBlanks(trimmed.substr(0, separator));
        std::string unescaped;
        // If the name itself has a broken escape, it is compared as written.
        if (Unescape(lineName, unescaped))
            lineName.swap(unescaped);
        if (EqualNoCase(lineName, name))
            return true;
    }
    return false;
}

bool CSettingsFile::Set(const std::string& section, const std::string& name, const std::string& value)
{
    Line entry;
    entry.kind = Line::eValue;
    entry.name = name;
    entry.value = value;
    Line header;
    header.kind = Line::eSection;
    header.name = section;
    // Both lines are measured before m_lines is touched, so a refusal changes nothing. The header
    // is checked even if the section already exists.
    if (RenderLine(entry).size() > kMaxLineBytes || RenderLine(header).size() > kMaxLineBytes)
        return false;

    // Replace the first match, drop later duplicates.
    bool inSection = false;
    bool done = false;
    for (size_t i = 0; i < m_lines.size();)
    {
        Line& line = m_lines[i];
        if (line.kind == Line::eSection)
            inSection = EqualNoCase(line.name, section);
        else if (inSection && line.kind == Line::eValue && EqualNoCase(line.name, name))
        {
            if (done)
            {
                // The next line moves into index i, so i must not advance. The reference named
                // line is no longer valid after the erase, hence the immediate continue.
                m_lines.erase(m_lines.begin() + long(i));
                continue;
            }
            // The line takes over the caller's spelling of the name as well as the new value.
            line.name = name;
            line.value = value;
            done = true;
        }
        ++i;
    }
    if (done)
        return true;

    int start = FindSection(section);
    if (start < 0)
    {
        m_lines.push_back(header);
        m_lines.push_back(entry);
        return true;
    }
    // After the last value line of the section (comments that follow stay below it).
    size_t insertAt = size_t(start) + 1;
    // With a header at 4, values at 5 and 7 and comments at 6 and 8, insertAt ends as 8, just
    // above the last comment. A section without values gets the new line right below its header.
    for (size_t i = insertAt; i < m_lines.size() && m_lines[i].kind != Line::eSection; ++i)
    {
        if (m_lines[i].kind == Line::eValue)
            insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + long(insertAt), entry);
    return true;
}

// Covers every section of that name, repeated ones included. Headers, comments and malformed lines
// stay, so a section may be left empty.
bool CSettingsFile::Remove(const std::string& section, const std::string& name)
{
    bool removed = false;
    bool inSection = false;
    for (size_t i = 0; i < m_lines.size();)
    {
        const Line& line = m_lines[i];
        if (line.kind == Line::eSection)
            inSection = EqualNoCase(line.name, section);
        else if (inSection && line.kind == Line::eValue && EqualNoCase(line.name, name))
        {
            m_lines.erase(m_lines.begin() + long(i));
            removed = true;
            continue;
        }
        ++i;
    }
    return removed;
}
