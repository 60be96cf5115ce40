#pragma once
#include <string>

// Yes/no agent settings held as text are judged by their first letter: "Y" or "y" is yes,
// "N" or "n" is no; any other text (and an empty one) is neither.
class CAgentSettingText
{
public:
    static bool IsYes(const std::string& text);
    static bool IsNo(const std::string& text);
};
