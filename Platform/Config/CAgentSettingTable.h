#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The agent settings the agent reads (QDPlatformInfo), one entry each: section, name, the kind of
// value and its range, and what the reader takes when the setting is absent. skerro-admin setting
// set stores only what this table holds, in the form its reader takes; scripts/check_setting_table.py
// fails the build's lint when a reader reads a setting the table lacks.
//
// A section "Machines/<name>" stands for every section "Machines/<a name>" (one per client); a
// "<n>" in a setting's name stands for decimal digits (an application id). Sections and names
// match without regard to ASCII case, as the settings file matches them.
class CAgentSettingTable
{
public:
    enum EKind
    {
        eFlag,    // a number, 0 or 1
        eNumber,  // a number from min to max
        eYesNo,   // a text whose first letter is Y or y (yes) or N or n (no)
        eChoice,  // one of the texts of `choices` ("a|b|c"), as written
        eChoiceAnyCase,  // one of them, ASCII case aside
        eList,    // entries as CSettingList reads them (blanks part them; quotes and backslashes keep them)
        eText     // any text
    };

    struct SSetting
    {
        const char* section;
        const char* name;
        EKind kind;
        int64_t min;
        int64_t max;
        const char* choices;
        const char* absent;  // what the reader takes when the setting is not set
    };

    static const std::vector<SSetting>& All();
    // The entry of the setting; nullptr when the table holds none.
    static const SSetting* Find(const std::string& section, const std::string& name);
    // Whether the table holds a setting of that section.
    static bool IsKnownSection(const std::string& section);
    // The sections, as the table names them, each once, in table order.
    static std::vector<std::string> Sections();
    // The names of the settings of a section the table holds, in table order.
    static std::vector<std::string> NamesOf(const std::string& section);
    // Why the value is none the setting takes ("takes 0 or 1, not [2]"); empty when it takes it.
    static std::string ValueProblem(const SSetting& setting, const std::string& value);
};
