#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The entries of an agent setting that holds a list (patterns of paths, for example):
//
//   - entries are separated by blanks (spaces and tabs, any number of them);
//   - double quotes make blanks part of an entry: "My Documents/**" is one entry, and so is
//     /data/"My Documents"/** (the quotes themselves are not part of it);
//   - a backslash before a blank, a tab or a double quote makes that character part of the entry
//     (My\ Documents/**, a\"b); before any other character the backslash and that character stay
//     as they are, so the escapes of the pattern language (\[, \*, \\) reach the pattern unchanged;
//   - "%20" and the like are not decoded: "%" is an ordinary character.
//
// A value that cannot be read so is refused as a whole, never split some other way: a quote that
// is not closed, a backslash that ends the value, an empty quoted entry (""). So is a line of the
// setting that the settings file itself could not read (in settings.ini a backslash starts an
// escape of the file: "\\" is one backslash), which would otherwise leave the setting out.
// Values without quotes or backslashes before blanks read as before: split at blanks.
class CSettingList
{
public:
    // The entries of a value; Win32 87 saying what is wrong and where for a value that cannot be
    // read (entries then empty).
    static CZuError Split(const std::string& value, std::vector<std::string>& entries);

    // The entries of the setting `name` of `section` of the agent settings (none when it is not
    // set or empty). A value that cannot be read, or a line of the setting the settings file could
    // not read, is Win32 87 naming section and setting.
    static CZuError Read(const std::string& section, const std::string& name, std::vector<std::string>& entries);
};
