/*
 * Builds error values and answers questions about them. An error has two parts: a 32-bit code that
 * packs an error bit, a kind and the low 24 bits of a number, and a shared detail record with the
 * full number, frames, arguments, advice and errno. The constructors all go through Make, which
 * fills both parts. The queries take the kind from the code, and the number from the detail when
 * there is one. ErrorWin32CausedBy merges a cause's record into a new error, so the errno remains
 * findable although the kind has changed.
 */
#include "Base/FXErrorUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorPrivate.h"
#include "Base/FXWin32Error.h"

namespace
{
// Layout of the code: bit 31 marks an error, bits 24 to 27 hold the kind and bits 0 to 23 the
// number. Win32 error 13 is 0x8100000D, and errno 2 is 0x82000002.
const uint32_t kErrorBit = 0x80000000u;
const uint32_t kKindShift = 24;
const uint32_t kKindMask = 0x0F000000u;
const uint32_t kNumberMask = 0x00FFFFFFu;

int KindOf(const CZuError& error)
{
    // Success gives 0, which is none of the kinds, so the Is... tests built on this are false for
    // it.
    if (!error.IsError())
        return 0;
    return int((uint32_t(error.GetErrorCode()) & kKindMask) >> kKindShift);
}
} // namespace

std::string FXErrorUtil::FormatV(const char* format, va_list args)
{
    if (!format)
        return std::string();
    char small[256];
    va_list copy;
    va_copy(copy, args);
    // Formats from a copy because vsnprintf uses up its argument list, and args is needed again
    // when the text does not fit the buffer.
    int n = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // n leaves out the terminating NUL, so 255 characters still fit here and 256 take the second
    // pass.
    if (size_t(n) < sizeof(small))
        return std::string(small, size_t(n));
    // The extra character gives vsnprintf room for its NUL; the resize below drops it again.
    std::string out(size_t(n) + 1, '\0');
    vsnprintf(&out[0], out.size(), format, args);
    out.resize(size_t(n));
    return out;
}

std::string FXErrorUtil::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

CZuError FXErrorUtil::Make(int kind, int64_t number, const FXCodeLocation& location, std::string text)
{
    auto detail = std::make_shared<FXErrorPrivate>();
    detail->kind = FXErrorPrivate::EKind(kind);
    detail->number = number;
    // Only an errno error is itself a system answer; for the other kinds the answer stays 0 unless
    // ErrorWin32CausedBy copies one from a cause.
    if (kind == FXErrorPrivate::eKindErrNo)
        detail->answer = int(number);
    detail->frames.push_back(FXErrorPrivate::Frame{location, std::move(text)});
    // The code keeps just the low 24 bits: a QDResult status of -1 becomes 0x83FFFFFF, while
    // detail->number still holds -1.
    uint32_t code = kErrorBit | (uint32_t(kind) << kKindShift) | (uint32_t(uint64_t(number)) & kNumberMask);
    return CZuError(int32_t(code), std::move(detail));
}

// A macro rather than a function, because va_start has to run in the variadic function itself, on
// its last named parameter. The enclosing function must therefore call that parameter format.
#define SKERRO_FORMAT_TAIL(text)                                                                                      \
    std::string text;                                                                                                 \
    {                                                                                                                 \
        va_list args;                                                                                                 \
        va_start(args, format);                                                                                       \
        text = FormatV(format, args);                                                                                 \
        va_end(args);                                                                                                 \
    }

CZuError FXErrorUtil::ErrorWin32(const FXCodeLocation& location, uint32_t number)
{
    return Make(FXErrorPrivate::eKindWin32, number, location, std::string());
}

CZuError FXErrorUtil::ErrorWin32(const FXCodeLocation& location, uint32_t number, const char* format, ...)
{
    SKERRO_FORMAT_TAIL(text)
    return Make(FXErrorPrivate::eKindWin32, number, location, std::move(text));
}

CZuError FXErrorUtil::ErrorErrNo(const FXCodeLocation& location, int errnum)
{
    return Make(FXErrorPrivate::eKindErrNo, errnum, location, std::string());
}

CZuError FXErrorUtil::ErrorErrNo(const FXCodeLocation& location, int errnum, const char* format, ...)
{
    SKERRO_FORMAT_TAIL(text)
    return Make(FXErrorPrivate::eKindErrNo, errnum, location, std::move(text));
}

CZuError FXErrorUtil::ErrorEventMessage(const FXCodeLocation& location, uint32_t message)
{
    return Make(FXErrorPrivate::eKindEventMessage, message, location, std::string());
}

CZuError FXErrorUtil::ErrorQDResult(const FXCodeLocation& location, int status)
{
    return Make(FXErrorPrivate::eKindQDResult, status, location, std::string());
}

CZuError FXErrorUtil::ErrorQDResult(const FXCodeLocation& location, int status, const char* format, ...)
{
    SKERRO_FORMAT_TAIL(text)
    return Make(FXErrorPrivate::eKindQDResult, status, location, std::move(text));
}

// Makes a Win32 error that carries on the history of its cause. The frames end up innermost first:
// the text for the cause's kind and number if one is made, the cause's own frames, then the new
// frame. The cause is copied from and stays unchanged. If it is a success or has no detail, the
// result is a plain Win32 error.
CZuError FXErrorUtil::ErrorWin32CausedBy(const FXCodeLocation& location, uint32_t number, const CZuError& cause,
                                         const char* format, ...)
{
    SKERRO_FORMAT_TAIL(text)
    CZuError error = Make(FXErrorPrivate::eKindWin32, number, location, std::move(text));
    const std::shared_ptr<FXErrorPrivate>& causeDetail = cause.GetDetail();
    if (!cause.IsError() || !causeDetail)
        return error;
    std::vector<FXErrorPrivate::Frame> frames = causeDetail->frames;
    bool hasText = false;
    for (const FXErrorPrivate::Frame& frame : frames)
        hasText = hasText || !frame.text.empty();
    // What the cause's kind and number say, as the innermost text.
    std::string kindText;
    const FXCodeLocation causeLocation = frames.empty() ? location : frames.front().location;
    // An errno is spelled out even when the cause has texts, since the new error's code no longer
    // shows it. Errno 2 gives "No such file or directory (errno 2)" in an English locale.
    if (IsErrNo(cause))
    {
        char buffer[256];
        const int errnum = int(GetNumber(cause));
        kindText = Format("%s (errno %d)", strerror_r(errnum, buffer, sizeof(buffer)), errnum);
    }
    else if (!hasText && IsEventMessage(cause))
    {
        kindText = Format("event message 0x%08X", GetEventMessage(cause));
        for (const std::string& argument : GetArguments(cause))
            kindText += " \"" + argument + "\"";
    }
    else if (!hasText)
        kindText = cause.AsString(eErrorOutputText);
    // The added frame borrows the location of the cause's innermost frame, as it describes the
    // same place.
    if (!kindText.empty())
        frames.insert(frames.begin(), FXErrorPrivate::Frame{causeLocation, kindText});
    std::vector<FXErrorPrivate::Frame>& own = error.GetDetail()->frames;
    own.insert(own.begin(), frames.begin(), frames.end());
    // What the cause advised, and what the system answered it, stay the error's.
    error.GetDetail()->advice = causeDetail->advice;
    // Lets GetAnswer and IsAnswered still find, say, ENOENT in an error whose kind is now Win32
    // and for which IsErrNo is false.
    error.GetDetail()->answer = causeDetail->answer;
    return error;
}

bool FXErrorUtil::IsWin32(const CZuError& error) { return KindOf(error) == FXErrorPrivate::eKindWin32; }
bool FXErrorUtil::IsErrNo(const CZuError& error) { return KindOf(error) == FXErrorPrivate::eKindErrNo; }
bool FXErrorUtil::IsQDResult(const CZuError& error) { return KindOf(error) == FXErrorPrivate::eKindQDResult; }

bool FXErrorUtil::IsEventMessage(const CZuError& error)
{
    // Tests the upper two of the four kind bits: kind 8 leaves 0x800 after the shift and mask,
    // while kinds 1 to 3 leave 0.
    return error.IsError() && ((error.GetErrorCode() >> 16) & 0xC00) == 0x800;
}

bool FXErrorUtil::IsWin32(const CZuError& error, uint32_t number)
{
    return IsWin32(error) && GetNumber(error) == int64_t(number);
}

bool FXErrorUtil::IsErrNo(const CZuError& error, int errnum)
{
    return IsErrNo(error) && GetNumber(error) == errnum;
}

// Looks at the error's own kind and number only. An error with another Win32 number that was
// caused by ENOENT does not match; IsAnswered finds that one.
bool FXErrorUtil::IsFileNotFound(const CZuError& error)
{
    return IsWin32(error, FXWin32::kFileNotFound) || IsErrNo(error, ENOENT);
}

int64_t FXErrorUtil::GetNumber(const CZuError& error)
{
    if (!error.IsError())
        return 0;
    if (error.GetDetail())
        return error.GetDetail()->number;
    // Without a detail, only the low 24 bits are left, so a negative or larger number does not
    // come back as it was given.
    return int64_t(uint32_t(error.GetErrorCode()) & kNumberMask);
}

int FXErrorUtil::GetAnswer(const CZuError& error)
{
    return error.IsError() && error.GetDetail() ? error.GetDetail()->answer : 0;
}

// Checks the error's own answer first, then the answers stored with its advice, which can differ
// from it. With errnum 0 it is also true for a success.
bool FXErrorUtil::IsAnswered(const CZuError& error, int errnum)
{
    if (GetAnswer(error) == errnum)
        return true;
    for (const SAdvice& advice : error.GetAdvice())
        if (advice.answer == errnum)
            return true;
    return false;
}

// Copies out the first entry with the key. found may be null when only the presence matters, and
// it is left untouched when nothing matches.
bool FXErrorUtil::FindAdvice(const CZuError& error, EAdvice key, SAdvice* found)
{
    if (!error.IsError() || !error.GetDetail())
        return false;
    for (const SAdvice& advice : error.GetDetail()->advice)
        if (advice.key == key)
        {
            if (found)
                *found = advice;
            return true;
        }
    return false;
}

uint32_t FXErrorUtil::GetEventMessage(const CZuError& error)
{
    return IsEventMessage(error) ? uint32_t(GetNumber(error)) : 0;
}

std::vector<std::string> FXErrorUtil::GetArguments(const CZuError& error)
{
    std::vector<std::string> out;
    if (!error.GetDetail())
        return out;
    for (const auto& arg : error.GetDetail()->arguments)
    {
        // any_cast on a pointer yields null unless the stored type matches exactly, so int, long
        // and long long each need a branch. Other types become "<value>", which keeps the later
        // arguments in their positions.
        if (const std::string* s = boost::any_cast<std::string>(&arg))
            out.push_back(*s);
        else if (const int* i = boost::any_cast<int>(&arg))
            out.push_back(std::to_string(*i));
        else if (const long long* ll = boost::any_cast<long long>(&arg))
            out.push_back(std::to_string(*ll));
        else if (const long* l = boost::any_cast<long>(&arg))
            out.push_back(std::to_string(*l));
        else if (const unsigned* u = boost::any_cast<unsigned>(&arg))
            out.push_back(std::to_string(*u));
        else if (const unsigned long* ul = boost::any_cast<unsigned long>(&arg))
            out.push_back(std::to_string(*ul));
        else
            out.push_back("<value>");
    }
    return out;
}

void FXErrorUtil::Ignore(const CZuError& error, const FXCodeLocation& location, const char* why)
{
    if (!error.IsError())
        return;
    CLogWriter* pWriter = g_ptrLogWriter.get();
    // Checked before the call so that AsString does not build its text when level 3 is off. The
    // entry carries the caller's function and line, not this one's.
    if (pWriter && pWriter->IsEnabled(3))
        pWriter->Write(3, location.GetFunction(), location.GetLine(), pWriter->GetJobId(), "Ignored (%s): %s",
                       why ? why : "", error.AsString().c_str());
}
