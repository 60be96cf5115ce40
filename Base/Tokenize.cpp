/*
 * Splits text by alternating two searches: one for the start of a token, one for the delimiter
 * that ends it.
 */
#include "Base/Tokenize.h"

void Tokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters)
{
    std::string::size_type start = text.find_first_not_of(delimiters);
    while (start != std::string::npos)
    {
        const std::string::size_type end = text.find_first_of(delimiters, start);
        if (end == std::string::npos)
        {
            tokens.push_back(text.substr(start));
            return;
        }
        tokens.push_back(text.substr(start, end - start));
        // With "a,,b" and ",", the search from 1 lands on 3, so no empty token arises.
        start = text.find_first_not_of(delimiters, end);
    }
}
