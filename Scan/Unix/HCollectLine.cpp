/*
 * Both splitters stop after five pieces and hand over what remains as one sixth, so a path with
 * blanks in it stays whole; they append to the caller's vector without clearing it.
 */
#include "Scan/Unix/HCollectLine.h"

void parseHCollectLine(const std::string& strLine, std::vector<std::string>& fields)
{
    std::string::size_type start = strLine.find_first_not_of(' ');
    if (start == std::string::npos)
        start = strLine.size();
    size_t produced = 0;
    std::string::size_type pos = start;
    // For "# 12 5 1 0 /a b" the fifth blank ends "0" and stops the loop with start at the slash,
    // leaving "/a b" uncut.
    while (produced < 5 && pos < strLine.size())
    {
        if (strLine[pos] == ' ')
        {
            fields.push_back(strLine.substr(start, pos - start));
            ++produced;
            start = pos + 1;
        }
        ++pos;
    }
    fields.push_back(strLine.substr(start < strLine.size() ? start : strLine.size()));
}

void TokenizeIncludingTokens(const std::string& strText, std::vector<std::string>& tokens,
                             const std::string& strDelimiters)
{
    size_t count = 0;
    std::string::size_type start = strText.find_first_not_of(strDelimiters);
    while (start != std::string::npos)
    {
        const std::string::size_type end = strText.find_first_of(strDelimiters, start);
        tokens.push_back(strText.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (++count == 5)
        {
            // Only the single blank is dropped, so further blanks at the start of the sixth token
            // are kept.
            if (end != std::string::npos && strText[end] == ' ')
                tokens.push_back(strText.substr(end + 1));
            return;
        }
        if (end == std::string::npos)
            return;
        start = strText.find_first_not_of(strDelimiters, end);
    }
}
