#pragma once
#include <cstdint>

// The options of one filter term: one option word whose two lowest bits hold the case state
// (0: no case folding requested, 1: case-insensitive matching); the other bits are 0.
class BFilterTermOptions
{
public:
    enum FILTER_CASE_STATE
    {
        FILTER_CASE_DEFAULT = 0,
        FILTER_CASE_INSENSITIVE = 1
    };

    BFilterTermOptions() : m_options(0) {}
    explicit BFilterTermOptions(uint32_t caseState) : m_options(0) { Select(caseState); }

    // Replaces the two low bits of the option word with the two low bits of the state.
    void Select(uint32_t caseState) { m_options = (m_options & ~uint32_t(3)) | (caseState & 3); }

    uint32_t GetCaseState() const { return m_options & 3; }
    uint32_t AsUInt() const { return m_options; }
    bool IsCaseInsensitive() const { return GetCaseState() == FILTER_CASE_INSENSITIVE; }

private:
    uint32_t m_options;
};
