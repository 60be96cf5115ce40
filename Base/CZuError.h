#pragma once
#include <boost/any.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/EAdvice.h"
#include "Base/FXCodeLocation.h"

class FXErrorPrivate;

// How AsString renders an error: 0 (default) renders the code and every frame; 2 renders the
// error's own text only (the texts of its frames, innermost first, see GetTexts), for messages
// shown to users.
enum EErrorOutputFormat
{
    eErrorOutputFull = 0,
    eErrorOutputText = 2
};

// Result of nearly every operation: success (code 0, no record, no allocation) or an error
// whose code has the sign bit set, with a shared record of frames and message arguments.
class [[nodiscard]] CZuError
{
public:
    CZuError() : m_code(0) {}
    CZuError(const CZuError& other) : m_code(other.m_code), m_detail(other.m_detail) {}
    CZuError& operator=(const CZuError& other)
    {
        m_code = other.m_code;
        m_detail = other.m_detail;
        return *this;
    }
    ~CZuError() {}

    static CZuError Success() { return CZuError(); }

    bool IsError() const { return m_code < 0; }
    bool operator!() const { return m_code >= 0; }
    int32_t GetErrorCode() const { return m_code; }

    // Adds a frame; a record shared with other copies is copied first, so copies keep what they had.
    CZuError& Push(const FXCodeLocation& location);
    CZuError& Push(const FXCodeLocation& location, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    std::string AsString() const;
    std::string AsString(EErrorOutputFormat format) const;
    // The texts of the frames, innermost (first pushed) first. The innermost text of an errno
    // error ends with the errno's own text ("Write to [...] failed: No space left on device")
    // unless it says it already: a person reading the cause learns what the system answered.
    std::vector<std::string> GetTexts() const;

    // Appends a message argument (a null text is taken as empty).
    CZuError& operator<<(const char* text)
    {
        return *this << boost::any(std::string(text ? text : ""));
    }
    CZuError& operator<<(const boost::any& argument);

    // Names what a person can do about the error (EAdvice, with the arguments its key lists): the
    // programs' advice switches on it, never on the error's words. An error carries the advice of
    // its causes too, the innermost first; a success carries none (and takes none).
    CZuError& Advise(EAdvice key, std::vector<std::string> arguments = {});
    // Takes on the advice of `other`, after its own: an error made anew from another one's text or
    // number (a call's answer, an error that crossed to a plug-in) keeps what that one advised.
    CZuError& AdviseAs(const CZuError& other);
    // The advice the error carries, innermost first (none for a success).
    std::vector<SAdvice> GetAdvice() const;

    // Access for FXErrorUtil and the renderers.
    const std::shared_ptr<FXErrorPrivate>& GetDetail() const { return m_detail; }
    CZuError(int32_t code, std::shared_ptr<FXErrorPrivate> detail)
        : m_code(code), m_detail(std::move(detail)) {}

private:
    FXErrorPrivate& MutableDetail();

    int32_t m_code;
    std::shared_ptr<FXErrorPrivate> m_detail;
};

// Holds one error value (result of asynchronous work).
class CZuErrorD
{
public:
    explicit CZuErrorD(const CZuError& error) : m_error(error) {}
    ~CZuErrorD() {}
    const CZuError& Get() const { return m_error; }

private:
    CZuError m_error;
};
