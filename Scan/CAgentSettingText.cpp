/*
 * Only the first character counts: "Yonder" is yes, while " yes" is neither.
 */
#include "Scan/CAgentSettingText.h"

bool CAgentSettingText::IsYes(const std::string& text)
{
    return !text.empty() && (text[0] == 'Y' || text[0] == 'y');
}

bool CAgentSettingText::IsNo(const std::string& text)
{
    return !text.empty() && (text[0] == 'N' || text[0] == 'n');
}
