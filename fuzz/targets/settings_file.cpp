// Agent settings file (CSettingsFile): parse -> render -> parse gives the same text again and
// the same values; a value set can be got back, also after a rewrite; names that differ (by
// more than ASCII case) never stand for each other.
//
// Input: the settings text, then optionally "\xFF" section "\xFF" name "\xFF" value "\xFF"
// second name "\xFF" second value (0xFF never occurs in UTF-8 and is nothing special to the
// format, so it only separates here).
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/Config/CSettingsFile.h"

namespace
{
// Equal up to ASCII case, byte by byte (NUL included).
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

std::string Got(const CSettingsFile& file, const std::string& section, const std::string& name)
{
    std::string value = "<absent>";
    if (!file.Get(section, name, value))
        return "<absent>";
    return "[" + value + "]";
}

// Rendering a parsed text and parsing it again changes nothing more.
void CheckStable(const CSettingsFile& file, const std::string& what)
{
    const std::string once = file.Render();
    CSettingsFile again;
    FUZZ_CHECK(again.Parse(once), what + " rendered text refused: " + again.GetError());
    const std::string twice = again.Render();
    FUZZ_CHECK(once == twice, what + "\nrendered [" + FuzzShow(once) + "]\nthen [" + FuzzShow(twice) + "]");
    FUZZ_CHECK(file.GetMalformedLines().size() == again.GetMalformedLines().size(), what + " malformed lines");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces = FuzzSplit(data, size, '\xFF');
    const std::string& text = pieces[0];
    const std::string what = "settings [" + FuzzShow(text) + "]";

    CSettingsFile file;
    if (!file.Parse(text))
    {
        // A refused text (a line too long) leaves nothing behind.
        FUZZ_CHECK(file.Render().empty() && !file.GetError().empty(), what);
        return 0;
    }
    CheckStable(file, what);

    if (pieces.size() < 4 || pieces[1].empty() || pieces[2].empty())
        return 0;
    const std::string& section = pieces[1];
    const std::string& name = pieces[2];
    const std::string& value = pieces[3];
    const std::string setWhat =
        what + " section [" + FuzzShow(section) + "] name [" + FuzzShow(name) + "] value [" + FuzzShow(value) + "]";

    if (!file.Set(section, name, value))
        return 0; // the line would be too long; Set refuses it
    FUZZ_CHECK(Got(file, section, name) == "[" + value + "]", setWhat + " got " + FuzzShow(Got(file, section, name)));
    CSettingsFile reread;
    FUZZ_CHECK(reread.Parse(file.Render()), setWhat + " rendered text refused: " + reread.GetError());
    FUZZ_CHECK(Got(reread, section, name) == "[" + value + "]",
               setWhat + " after a rewrite got " + FuzzShow(Got(reread, section, name)));
    CheckStable(file, setWhat);

    if (pieces.size() < 6 || pieces[4].empty())
        return 0;
    const std::string& name2 = pieces[4];
    const std::string& value2 = pieces[5];
    const std::string both = setWhat + " then name [" + FuzzShow(name2) + "] value [" + FuzzShow(value2) + "]";
    if (!file.Set(section, name2, value2))
        return 0;
    FUZZ_CHECK(Got(file, section, name2) == "[" + value2 + "]", both);
    const std::string first = SameName(name, name2) ? value2 : value;
    FUZZ_CHECK(Got(file, section, name) == "[" + first + "]", both + " first name got " + FuzzShow(Got(file, section, name)));
    FUZZ_CHECK(reread.Parse(file.Render()), both + " rendered text refused: " + reread.GetError());
    FUZZ_CHECK(Got(reread, section, name) == "[" + first + "]", both + " after a rewrite");
    FUZZ_CHECK(Got(reread, section, name2) == "[" + value2 + "]", both + " after a rewrite");
    return 0;
}
