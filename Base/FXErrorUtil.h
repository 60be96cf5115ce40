#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// Builders and tests of error values.
//
// Code layout: bit 31 marks an error; bits 24..27 hold the kind (1 Win32, 2 errno, 3 status of a
// platform query, 8 event message: bit 27 set and bit 26 clear only for event messages); bits
// 0..23 hold the low bits of the number. The full number always stays in the error's record.
class FXErrorUtil
{
public:
    static CZuError ErrorWin32(const FXCodeLocation& location, uint32_t number);
    static CZuError ErrorWin32(const FXCodeLocation& location, uint32_t number, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static CZuError ErrorErrNo(const FXCodeLocation& location, int errnum);
    static CZuError ErrorErrNo(const FXCodeLocation& location, int errnum, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static CZuError ErrorEventMessage(const FXCodeLocation& location, uint32_t message);
    static CZuError ErrorQDResult(const FXCodeLocation& location, int status);
    static CZuError ErrorQDResult(const FXCodeLocation& location, int status, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // A Win32 error that carries its cause: the cause's frames (texts and locations) come first,
    // then this error's own text, so the error's texts read from the cause up to this one. The
    // cause's kind and number are kept as a text of their own: "No such file or directory (errno
    // 2)" for an errno cause, "Win32 5", "status -1" or "event message 0x%08X" (and its
    // arguments) for a cause without text. A success cause adds nothing.
    static CZuError ErrorWin32CausedBy(const FXCodeLocation& location, uint32_t number, const CZuError& cause,
                                       const char* format, ...) __attribute__((format(printf, 4, 5)));

    static bool IsWin32(const CZuError& error);
    static bool IsNotWin32(const CZuError& error) { return !IsWin32(error); }
    static bool IsErrNo(const CZuError& error);
    static bool IsEventMessage(const CZuError& error);
    static bool IsQDResult(const CZuError& error);

    // True when the error is a Win32 error with this number, or an errno error with this number.
    static bool IsWin32(const CZuError& error, uint32_t number);
    static bool IsErrNo(const CZuError& error, int errnum);
    // Whether the error says the file is not there: Win32 2 (the safe-open path's) or ENOENT.
    static bool IsFileNotFound(const CZuError& error);

    // The full number the error was built from (0 for success).
    static int64_t GetNumber(const CZuError& error);
    static uint32_t GetWin32(const CZuError& error) { return IsWin32(error) ? uint32_t(GetNumber(error)) : 0; }
    static int GetErrNo(const CZuError& error) { return IsErrNo(error) ? int(GetNumber(error)) : 0; }
    static uint32_t GetEventMessage(const CZuError& error);

    // The errno the system answered for the error: its own, or that of the cause it was made from
    // (ErrorWin32CausedBy); 0 when there is none.
    static int GetAnswer(const CZuError& error);
    // Whether the system answered errnum for the error, or for an item it names (SAdvice::answer).
    static bool IsAnswered(const CZuError& error, int errnum);
    // Whether the error carries advice of this key (CZuError::Advise); the innermost one in `found`.
    static bool FindAdvice(const CZuError& error, EAdvice key, SAdvice* found = nullptr);

    // The message arguments attached with operator<< (texts as they were given, numbers printed).
    static std::vector<std::string> GetArguments(const CZuError& error);

    // The one way to leave a returned error unhandled, where the operation's result really does not
    // matter (a best-effort removal of a file that may be gone, a read whose default stands): says
    // so at the call site and writes the error at level 3 with that site's function and line.
    static void Ignore(const CZuError& error, const FXCodeLocation& location, const char* why);

    // printf into a std::string.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static std::string FormatV(const char* format, va_list args);

private:
    static CZuError Make(int kind, int64_t number, const FXCodeLocation& location, std::string text);
};
