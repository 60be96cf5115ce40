/*
 * Turns the text of command-line options into typed values. The getters of ids and names fetch the
 * raw text through GetText and parse or check it in locals, and outputs are assigned only once
 * nothing more can fail. Errors from the lookup are passed up with the location pushed, while a
 * text that does not parse becomes kInvalidParameter with the option and its text in the message.
 * The public parsers work on plain strings and report only true or false, so the caller words the
 * error.
 */
#include "Platform/Config/CArguments.h"

#include <cerrno>
#include <cstdlib>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
// Decimal digits only, no sign, no blanks; false on overflow of the limit.
bool ParseDecimal(const std::string& text, uint64_t limit, uint64_t& value)
{
    // Without this an empty text would skip the loop and count as 0. ParseApplicationId relies on
    // it to refuse "5:" and ":5".
    if (text.empty())
        return false;
    uint64_t result = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        // With limit 4294967295 and result 429496729, digit 5 passes because (limit - 5) / 10 is
        // 429496729; digit 6 gives 429496728 and is refused.
        const unsigned digit = unsigned(c - '0');
        // result * 10 + digit <= limit, without wrapping when the limit is below the digit.
        if (digit > limit || result > (limit - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}
} // namespace

CZuError CArguments::GetText(const std::shared_ptr<CCommandLineArguments>& args, const char* option, std::string& value)
{
    if (!args)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No command-line arguments to read option -%s from", option);
    std::string text;
    CZuError e = args->GetOption(option, text);
    if (e.IsError())
        return e.Push(FXLOC);
    value = text;
    return CZuError::Success();
}

CZuError CArguments::GetNonNegative64(const std::shared_ptr<CCommandLineArguments>& args, const char* option,
                                      int64_t& value)
{
    std::string text;
    CZuError e = GetText(args, option, text);
    if (e.IsError())
        return e.Push(FXLOC);
    uint64_t parsed;
    // The limit makes the cast to int64_t below lossless: 9223372036854775808 is refused rather
    // than turning negative. Leading zeros are accepted, so "007" is 7.
    if (!ParseDecimal(text, uint64_t(INT64_MAX), parsed))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Option -%s has an invalid value [%s]: a decimal number is expected",
                                       option, text.c_str());
    value = int64_t(parsed);
    return CZuError::Success();
}

CZuError CArguments::GetJobId(const std::shared_ptr<CCommandLineArguments>& args, int64_t& jobId)
{
    CZuError e = GetNonNegative64(args, "j", jobId);
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}

CZuError CArguments::GetBlockLevelMetaInfo(const std::shared_ptr<CCommandLineArguments>& args, bool& bMetadata)
{
    std::string value;
    CZuError e = args->GetOption("blkMetaData", value);
    // This must come before the general error test: leaving the option out is a normal "no" here,
    // not a failure as in the other getters.
    if (FXErrorUtil::IsWin32(e, FXWin32::kNotFound))
    {
        bMetadata = false;
        return CZuError::Success();
    }
    if (e.IsError() || (value != "0" && value != "1"))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Option -blkMetaData takes 0 or 1, not [%s]", value.c_str());
    bMetadata = value == "1";
    return CZuError::Success();
}

bool CArguments::ParseApplicationId(const std::string& text, uint32_t& realmsetId, uint32_t& appNumber)
{
    // Splits at the first colon. In "2:17:3" the second part is "17:3", which fails on its colon.
    size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    uint64_t realmset, number;
    // Both halves go to locals, so "2:x" fails without having changed realmsetId.
    if (!ParseDecimal(text.substr(0, colon), UINT32_MAX, realmset) ||
        !ParseDecimal(text.substr(colon + 1), UINT32_MAX, number))
        return false;
    realmsetId = uint32_t(realmset);
    appNumber = uint32_t(number);
    return true;
}

bool CArguments::ParseWholeNumber(const std::string& text, uint64_t limit, uint64_t& value)
{
    // strtoull alone would take blanks, a sign (wrapping "-5" to 2^64 - 5) and trailing text.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // The end test also refuses digits that do not fit the base: "08" is octal, parsing stops
    // after the 0, and the 8 is left over.
    if (errno != 0 || end != text.c_str() + text.size() || parsed > limit)
        return false;
    value = uint64_t(parsed);
    return true;
}

bool CArguments::ParsePlainDecimal(const std::string& text, uint64_t limit, uint64_t& value)
{
    // The size test lets a lone "0" through while "00" and "007" fail. An empty text passes on to
    // ParseDecimal, which refuses it.
    if (text.size() > 1 && text[0] == '0')
        return false;
    return ParseDecimal(text, limit, value);
}

CZuError CArguments::GetApplicationId(const std::shared_ptr<CCommandLineArguments>& args, std::string& idText,
                                      uint32_t& realmsetId, uint32_t& appNumber)
{
    std::string text;
    CZuError e = GetText(args, "a", text);
    if (e.IsError())
        return e.Push(FXLOC);
    uint32_t realmset, number;
    if (!ParseApplicationId(text, realmset, number))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter,
                                       "Option -a has an invalid application id [%s]: "
                                       "\"<realmset id>:<application number>\" is expected",
                                       text.c_str());
    // The id text is kept as typed: "02:017" stays so while the numbers are 2 and 17. Compare ids
    // by the numbers, not by this text.
    idText = text;
    realmsetId = realmset;
    appNumber = number;
    return CZuError::Success();
}

CZuError CArguments::GetNonEmptyText(const std::shared_ptr<CCommandLineArguments>& args, const char* option,
                                     const char* what, std::string& value)
{
    std::string text;
    CZuError e = GetText(args, option, text);
    if (e.IsError())
        return e.Push(FXLOC);
    // An option given with an empty value is told apart from a missing one, which GetText has
    // already reported. Blanks count as text here.
    if (text.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Option -%s has an empty %s", option, what);
    value = text;
    return CZuError::Success();
}

CZuError CArguments::GetClientName(const std::shared_ptr<CCommandLineArguments>& args, std::string& clientName)
{
    return GetNonEmptyText(args, "cn", "client name", clientName);
}

CZuError CArguments::GetInstance(const std::shared_ptr<CCommandLineArguments>& args, std::string& instance)
{
    return GetNonEmptyText(args, "vm", "instance name", instance);
}

CZuError CArguments::GetStowkeepName(const std::shared_ptr<CCommandLineArguments>& args, std::string& name)
{
    return GetNonEmptyText(args, "dm", "data mover name", name);
}
