#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Scan/Error_Range.h"

class TPathMatch;

// One job error-control rule: a path pattern, the error-code ranges it covers and the job
// decision it gives. A rule whose pattern could not be compiled is invalid and never matches.
class Error_Tab
{
public:
    // pathType: 2 Windows paths (delimiter backslash, escape "/", case-insensitive); any other
    // value Unix paths (delimiter "/", escape backslash, case-sensitive). A bare wildcard file
    // name gains a prefix so that it matches in any folder.
    Error_Tab(const std::string& pattern, int32_t decision, const std::vector<Error_Range>& ranges, int32_t pathType);
    ~Error_Tab();
    Error_Tab(const Error_Tab&) = delete;
    Error_Tab& operator=(const Error_Tab&) = delete;

    // The rule's decision when the path matches and a range covers the error code (matchedPattern
    // is then the pattern as written in the rule); -1 otherwise, with matchedPattern empty.
    int32_t match(const std::string& path, int64_t errorCode, std::string& matchedPattern) const;

    bool is_valid() const { return m_ptrMatcher != nullptr; }
    void SetSkipFromReporting(bool skip) { m_bSkipFromReporting = skip; }
    bool IsSkipFromReporting() const { return m_bSkipFromReporting; }
    void PrintErrorTab() const;

    const std::string& GetPattern() const { return m_strPattern; }
    int32_t GetDecision() const { return m_nDecision; }
    const std::vector<Error_Range>& GetRanges() const { return m_ranges; }

    // The pattern actually compiled for this path type (the prefixed form, or the pattern itself).
    static std::string MatcherPattern(const std::string& pattern, int32_t pathType);

private:
    std::string m_strPattern;
    bool m_bSkipFromReporting;
    std::unique_ptr<TPathMatch> m_ptrMatcher;
    std::vector<Error_Range> m_ranges;
    int32_t m_nDecision;
};
