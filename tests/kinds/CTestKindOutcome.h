#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// The scripted result of one operation of a test kind, written in a fixture as
//   ok | win32 <n> [text] | errno <n> [text] | event <0xhex> [text] | throw [text] | nomemory
// "throw" raises std::runtime_error with the text, "nomemory" std::bad_alloc.
class CTestKindOutcome
{
public:
    enum EKind
    {
        eOk,
        eWin32,
        eErrNo,
        eEvent,
        eThrow,
        eNoMemory
    };

    CTestKindOutcome() : m_kind(eOk), m_number(0) {}

    // False when the text is not an outcome.
    static bool Parse(const std::string& text, CTestKindOutcome& outcome);

    // The error value (success for "ok"); throws for the two exception kinds.
    CZuError Apply(const char* operation) const;

    bool IsOk() const { return m_kind == eOk; }
    EKind GetKind() const { return m_kind; }

private:
    EKind m_kind;
    uint32_t m_number;
    std::string m_text;
};
