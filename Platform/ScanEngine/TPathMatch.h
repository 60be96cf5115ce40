#pragma once
#include <string>

#include "Platform/ScanEngine/CPathPattern.h"

// Path matcher of the job error-control rules: one pattern (language of CPathPattern) matched
// against whole paths. Delimiter and escape character apply to the next compile; case
// sensitivity applies to every match. Safe for concurrent matches once compiled.
class TPathMatch
{
public:
    TPathMatch() : m_caseSensitive(true) {}

    void setDelimiter(char delimiter) { m_options.delimiter = delimiter; }
    void setEscape(char escape) { m_options.escape = escape; }
    void setCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }

    // 0 on success; 1 for a malformed pattern (unclosed bracket, reversed range, dangling
    // escape), whose reason getErrorText tells. The two further arguments are accepted for the
    // callers' sake and change nothing.
    int compile(const std::string& pattern, int = 1, int = 0);

    // True when the compiled pattern matches the whole path; false before a successful compile.
    bool match(const std::string& path) const;

    const std::string& getErrorText() const { return m_errorText; }

private:
    CPathPattern::Options m_options;
    bool m_caseSensitive;
    CPathPattern m_pattern;
    std::string m_errorText;
};
