#include "Scan/CNextPhaseArguments.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace
{
// A switch starts with a dash and is no number ("-1" is the value of the switch before it).
bool IsSwitch(const std::string& word)
{
    return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]));
}
}  // namespace

std::string CNextPhaseArguments::Tidy(const std::string& strText)
{
    std::vector<std::string> arguments;
    std::istringstream words(strText);
    std::string word;
    while (words >> word)
    {
        if (IsSwitch(word) || arguments.empty())
            arguments.push_back(word);
        else
            arguments.back() += " " + word;
    }
    // Each argument where it was given last: the switches a kind adds after the common ones
    // (" -caa <time> -hloff" of an archiving scan) stay at the end.
    std::string text;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        bool bGivenLater = false;
        for (size_t later = i + 1; later < arguments.size() && !bGivenLater; ++later)
            bGivenLater = arguments[later] == arguments[i];
        if (!bGivenLater)
            text += " " + arguments[i];
    }
    return text;
}
