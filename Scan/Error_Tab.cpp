/*
 * Decides whether a path and an error code fall under one error-control rule, and with which
 * decision. The constructor sets up a matcher for the path type, compiles the pattern and hands
 * the matcher to the object only on success, so a null matcher marks an invalid rule. match tests
 * the path first and then goes through the ranges until one covers the code.
 */
#include "Scan/Error_Tab.h"

#include <new>

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/TPathMatch.h"

namespace
{
const int32_t kPathWindows = 2;
const char* const kWildcardCharacters = "*,?,]";
const char* const kWindowsAnyFolderPrefix = "*\\**\\";
const char* const kUnixAnyFolderPrefix = "/**/";
}

std::string Error_Tab::MatcherPattern(const std::string& pattern, int32_t pathType)
{
    const bool windows = pathType == kPathWindows;
    const char delimiter = windows ? '\\' : '/';
    if (pattern.find(delimiter) == std::string::npos && pattern.find_first_of(kWildcardCharacters) != std::string::npos)
        return std::string(windows ? kWindowsAnyFolderPrefix : kUnixAnyFolderPrefix) + pattern;
    return pattern;
}

Error_Tab::Error_Tab(const std::string& pattern, int32_t decision, const std::vector<Error_Range>& ranges,
                     int32_t pathType)
    : m_bSkipFromReporting(false), m_nDecision(decision)
{
    std::unique_ptr<TPathMatch> matcher(new (std::nothrow) TPathMatch());
    if (!matcher)
    {
        LOG(-1, "Out of memory (TPathMatch), will use default decision SKIP for %s", pattern.c_str());
        return;
    }

    if (pathType == kPathWindows)
    {
        matcher->setDelimiter('\\');
        // The escape can't be the backslash here, because that is already the delimiter; the Unix
        // branch has the two swapped.
        matcher->setEscape('/');
        matcher->setCaseSensitive(false);
    }
    else
    {
        // Native paths (1) and unknown types are Unix paths.
        matcher->setDelimiter('/');
        matcher->setEscape('\\');
        matcher->setCaseSensitive(true);
    }

    const std::string compiled = MatcherPattern(pattern, pathType);
    if (compiled != pattern)
        LOG(1, "Converting Pattern %s to %s", pattern.c_str(), compiled.c_str());

    if (matcher->compile(compiled, 1, 0) != 0)
    {
        LOG(-1, "Pattern init failed, will use default decision SKIP for %s", compiled.c_str());
        // Leaving now frees the local matcher and keeps m_ptrMatcher null, so is_valid is false.
        return;
    }

    // The pattern is kept as written, not in its prefixed form, because match returns it to the
    // caller.
    m_strPattern = pattern;
    m_ranges = ranges;
    m_ptrMatcher = std::move(matcher);
}

Error_Tab::~Error_Tab() {}

int32_t Error_Tab::match(const std::string& path, int64_t errorCode, std::string& matchedPattern) const
{
    if (!m_ptrMatcher || !m_ptrMatcher->match(path))
    {
        matchedPattern.clear();
        return -1;
    }

    for (const Error_Range& range : m_ranges)
    {
        // Ranges may overlap: they share one decision, so the first that covers the code settles
        // the result. With no ranges at all, a matching path still gives -1.
        if (!range.Covers(errorCode))
            continue;
        LOG(2,
            "File name %s and error code %ld match error tab entry, pattern=%s, allErrors=%d, fromValue=%ld, "
            "toValue=%ld",
            path.c_str(), long(errorCode), m_strPattern.c_str(), range.m_bAllErrors ? 1 : 0, long(range.m_llFrom),
            long(range.m_llTo));
        matchedPattern = m_strPattern;
        return m_nDecision;
    }

    matchedPattern.clear();
    return -1;
}

void Error_Tab::PrintErrorTab() const
{
    // A rule that failed to compile prints an empty pattern and no ranges, but its decision is
    // set.
    LOG(1, "pattern=%s, jobDecision=%d", m_strPattern.c_str(), m_nDecision);
    for (const Error_Range& range : m_ranges)
        LOG(1, "\t\tallError=%d, fromError=%ld, toError=%ld", range.m_bAllErrors ? 1 : 0, long(range.m_llFrom),
            long(range.m_llTo));
}
