#pragma once
#include <cstdint>

// One range of error codes of an error-control rule. Both bounds are inclusive; a range with
// m_bAllErrors set covers every error code.
class Error_Range
{
public:
    Error_Range() : m_llFrom(0), m_llTo(0), m_bAllErrors(false) {}
    Error_Range(int64_t from, int64_t to, bool allErrors) : m_llFrom(from), m_llTo(to), m_bAllErrors(allErrors) {}

    bool Covers(int64_t errorCode) const { return m_bAllErrors || (m_llFrom <= errorCode && m_llTo >= errorCode); }

    int64_t m_llFrom;
    int64_t m_llTo;
    bool m_bAllErrors;
};
