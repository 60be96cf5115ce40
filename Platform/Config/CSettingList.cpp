/*
 * Turns the text of one setting into a list of entries, or refuses it as a whole. Read fetches the
 * text and passes it to Split, which goes through it once from left to right. Entries are gathered
 * in a local list and handed over at the very end, so the caller gets either the complete list or
 * an empty one with an error.
 */
#include "Platform/Config/CSettingList.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
}  // namespace

CZuError CSettingList::Split(const std::string& value, std::vector<std::string>& entries)
{
    entries.clear();
    std::vector<std::string> found;
    std::string entry;
    bool inEntry = false;      // characters (or quotes) of an entry have been read
    bool inQuotes = false;
    size_t quoteStart = 0;
    bool quotedSomething = false;  // the entry holds a quoted part with characters in it
    bool emptyQuotes = false;      // the entry holds a quoted part without characters
    // Closes the current entry at a blank and once more at the end of the value. When nothing has
    // been read it adds nothing, so several blanks in a row make no empty entries. Empty quotes
    // beside other text are accepted: a"" gives a.
    auto finish = [&]() -> CZuError {
        if (inEntry)
        {
            if (entry.empty() && emptyQuotes && !quotedSomething)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                               "an empty quoted entry (\"\") names nothing");
            found.push_back(entry);
        }
        entry.clear();
        inEntry = quotedSomething = emptyQuotes = false;
        return CZuError::Success();
    };
    for (size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        if (c == '\\')
        {
            if (i + 1 == value.size())
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                               "a backslash ends the value (character %zu): it escapes nothing", i + 1);
            const char next = value[i + 1];
            if (IsBlank(next) || next == '"')
                entry += next;
            else
                entry.append(value, i, 2);
            inEntry = true;
            ++i;
            continue;
        }
        if (c == '"')
        {
            if (!inQuotes)
            {
                inQuotes = true;
                quoteStart = i;
                inEntry = true;
                if (i + 1 < value.size() && value[i + 1] == '"')
                    emptyQuotes = true;
            }
            else
                inQuotes = false;
            continue;
        }
        if (IsBlank(c) && !inQuotes)
        {
            CZuError error = finish();
            if (error.IsError())
                return error;
            continue;
        }
        if (inQuotes)
            quotedSomething = true;
        entry += c;
        inEntry = true;
    }
    if (inQuotes)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                       "the quote at character %zu is not closed", quoteStart + 1);
    CZuError error = finish();
    if (error.IsError())
        return error;
    entries.swap(found);
    return CZuError::Success();
}

CZuError CSettingList::Read(const std::string& section, const std::string& name, std::vector<std::string>& entries)
{
    entries.clear();
    QDPlatformInfo settings;
    std::string value;
    if (!settings.getString(section, name, value))
    {
        // getString is false both for a setting that is absent and for one whose line could not be
        // read. This second question tells them apart: the first is an empty list and success, the
        // other an error.
        if (settings.hasUnreadableValue(section, name))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                           "The agent setting [%s] %s cannot be read: its line in the settings file is "
                                           "malformed (there a backslash starts an escape, \"\\\\\" is one backslash)",
                                           section.c_str(), name.c_str());
        return CZuError::Success();
    }
    CZuError error = Split(value, entries);
    if (error.IsError())
        return error.Push(FXLOC, "The agent setting [%s] %s cannot be read, nothing of it is used", section.c_str(),
                          name.c_str());
    return CZuError::Success();
}
