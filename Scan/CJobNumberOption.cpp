/*
 * Turns the text of a numeric option into a number and reports failures as errors that name the
 * option. GetText does the shared work of finding the entry and fetching the text, then the public
 * methods parse it through CJobCommandLineOptions and store the result only on success. GetIfGiven
 * is built on Get and depends on an absent option having its own error code.
 */
#include "Scan/CJobNumberOption.h"

#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/CJobCommandLineOptions.h"

namespace
{
// The option's entry and its value as given; Win32 1168 when it is absent, Win32 87 when it has
// no value or no job kind reads it as a number.
CZuError GetText(const std::shared_ptr<CCommandLineArguments>& args, const char* name,
                 const CJobCommandLineOptions::Option*& option, std::string& text)
{
    option = CJobCommandLineOptions::Find(name);
    // Checked before the arguments are looked at, so a wrong name in the calling code fails on
    // every run and not just when the option is given.
    if (!option || option->value == CJobCommandLineOptions::eText || option->value == CJobCommandLineOptions::eApplicationId)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Option -%s is no numeric option of a job", name);
    if (!args)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No command-line arguments to read option -%s from", name);
    // Asked first without a value: this fails when the option is absent, so a failure of the
    // second call can be reported as a missing value. Merging the two would make "-r" with nothing
    // after it look like no -r at all.
    CZuError error = args->GetOption(name);
    if (error.IsError())
        return error.Push(FXLOC);
    if (args->GetOption(name, text).IsError())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Option -%s has no value: it takes %s", name,
                                       CJobCommandLineOptions::ValueText(*option).c_str());
    return CZuError::Success();
}

CZuError Invalid(const char* name, const CJobCommandLineOptions::Option& option, const std::string& text)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Option -%s has an invalid value [%s]: it %s", name,
                                   text.c_str(), CJobCommandLineOptions::WhatItTakes(option, text).c_str());
}
}  // namespace

CZuError CJobNumberOption::Get(const std::shared_ptr<CCommandLineArguments>& args, const char* name, uint64_t& value)
{
    const CJobCommandLineOptions::Option* option = nullptr;
    std::string text;
    CZuError error = GetText(args, name, option, text);
    if (error.IsError())
        return error;
    uint64_t parsed = 0;
    if (!CJobCommandLineOptions::ReadNumber(*option, text, parsed))
        return Invalid(name, *option, text);
    value = parsed;
    return CZuError::Success();
}

CZuError CJobNumberOption::GetIfGiven(const std::shared_ptr<CCommandLineArguments>& args, const char* name, bool& bPresent,
                                      uint64_t& value)
{
    bPresent = false;
    CZuError error = Get(args, name, value);
    // Only absence is forgiven. An option given with a bad value still fails, so the job does not
    // carry on as if it had been left out.
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
        return CZuError::Success();
    if (error.IsError())
        return error;
    bPresent = true;
    return CZuError::Success();
}

CZuError CJobNumberOption::GetSigned(const std::shared_ptr<CCommandLineArguments>& args, const char* name, int64_t& value)
{
    const CJobCommandLineOptions::Option* option = nullptr;
    std::string text;
    CZuError error = GetText(args, name, option, text);
    if (error.IsError())
        return error;
    // An unsigned option is read so when its limit keeps it in the signed range (job ids, times).
    int64_t parsed = 0;
    uint64_t ullParsed = 0;
    // An unsigned option whose limit passes INT64_MAX, such as -pcs, takes the other branch, where
    // ReadSignedNumber refuses every form but eSignedDecimal; it ends as an error and never as a
    // wrapped negative number.
    if (option->value != CJobCommandLineOptions::eSignedDecimal && option->limit <= uint64_t(INT64_MAX))
    {
        if (!CJobCommandLineOptions::ReadNumber(*option, text, ullParsed))
            return Invalid(name, *option, text);
        // Cannot overflow: the limit tested above is at most INT64_MAX.
        parsed = int64_t(ullParsed);
    }
    else if (!CJobCommandLineOptions::ReadSignedNumber(*option, text, parsed))
        return Invalid(name, *option, text);
    value = parsed;
    return CZuError::Success();
}
