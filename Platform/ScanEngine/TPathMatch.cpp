/*
 * Keeps one compiled pattern with its error text, and matches it against whole paths.
 */
#include "Platform/ScanEngine/TPathMatch.h"

int TPathMatch::compile(const std::string& pattern, int, int)
{
    m_errorText.clear();
    return m_pattern.Compile(pattern, m_options, &m_errorText) ? 0 : 1;
}

bool TPathMatch::match(const std::string& path) const
{
    return m_pattern.MatchWhole(path.data(), path.size(), m_caseSensitive);
}
