/*
 * Turns one fixture value into a result and replays it when the scripted step runs. Parse takes
 * the first word as the kind and the rest as number and text, and writes its output only if all of
 * it is accepted. Apply changes nothing in the object, so one outcome can be applied repeatedly.
 */
#include "kinds/CTestKindOutcome.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "Base/FXErrorUtil.h"

namespace
{
// Base 0 lets the prefix choose the notation: "0x1F" is 31 and "010" is 8. "-1" wraps to the
// 64-bit maximum and is refused by the range check.
bool ParseNumber(const std::string& text, uint32_t& number)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFULL)
        return false;
    number = uint32_t(value);
    return true;
}
}  // namespace

bool CTestKindOutcome::Parse(const std::string& text, CTestKindOutcome& outcome)
{
    const size_t wordEnd = text.find(' ');
    const std::string word = text.substr(0, wordEnd);
    std::string rest = wordEnd == std::string::npos ? std::string() : text.substr(wordEnd + 1);

    CTestKindOutcome result;
    if (word == "ok" && rest.empty())
        result.m_kind = eOk;
    else if (word == "nomemory" && rest.empty())
        result.m_kind = eNoMemory;
    else if (word == "throw")
    {
        result.m_kind = eThrow;
        result.m_text = rest.empty() ? std::string("scripted exception") : rest;
    }
    else if (word == "win32" || word == "errno" || word == "event")
    {
        result.m_kind = word == "win32" ? eWin32 : word == "errno" ? eErrNo : eEvent;
        const size_t numberEnd = rest.find(' ');
        // Zero is refused, so a failure kind carries a nonzero code.
        if (!ParseNumber(rest.substr(0, numberEnd), result.m_number) || result.m_number == 0)
            return false;
        result.m_text = numberEnd == std::string::npos ? std::string() : rest.substr(numberEnd + 1);
    }
    else
        return false;
    outcome = result;
    return true;
}

CZuError CTestKindOutcome::Apply(const char* operation) const
{
    CZuError error;
    switch (m_kind)
    {
    case eOk:
        return CZuError::Success();
    case eThrow:
        throw std::runtime_error(m_text);
    case eNoMemory:
        throw std::bad_alloc();
    case eWin32:
        error = FXErrorUtil::ErrorWin32(FXLOC, m_number);
        break;
    case eErrNo:
        error = FXErrorUtil::ErrorErrNo(FXLOC, int(m_number));
        break;
    case eEvent:
        error = FXErrorUtil::ErrorEventMessage(FXLOC, m_number);
        break;
    }
    // "win32 5 disk gone" adds "disk gone"; plain "win32 5" on Run adds "Run failed (test kind)".
    if (!m_text.empty())
        error.Push(FXLOC, "%s", m_text.c_str());
    else
        error.Push(FXLOC, "%s failed (test kind)", operation);
    return error;
}
