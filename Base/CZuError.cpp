/*
 * Keeps the record behind an error (frames, message arguments and advice) and renders it as text.
 * Copies of an error share one record, so the methods that change it go through MutableDetail,
 * which first gives this object a record of its own. Frames are stored innermost first: GetTexts
 * keeps that order for messages to users, while the full form of AsString prints them outermost
 * first. The sign of the code decides what counts as an error, and a success renders without its
 * record being looked at.
 */
#include "Base/CZuError.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Base/FXErrorPrivate.h"
#include "Base/FXErrorUtil.h"

// Copy on write: a missing record is created, a shared one is copied, and one that only this
// object holds is changed in place. Writing to m_detail without this call would change the other
// copies of the error too.
FXErrorPrivate& CZuError::MutableDetail()
{
    if (!m_detail)
        m_detail = std::make_shared<FXErrorPrivate>();
    else if (m_detail.use_count() > 1)
        m_detail = std::make_shared<FXErrorPrivate>(*m_detail);
    return *m_detail;
}

CZuError& CZuError::Push(const FXCodeLocation& location)
{
    MutableDetail().frames.push_back(FXErrorPrivate::Frame{location, std::string()});
    return *this;
}

CZuError& CZuError::Push(const FXCodeLocation& location, const char* format, ...)
{
    // A null format leaves the text empty, which gives the same frame as the overload without a
    // format.
    std::string text;
    if (format)
    {
        va_list args;
        va_start(args, format);
        text = FXErrorUtil::FormatV(format, args);
        va_end(args);
    }
    MutableDetail().frames.push_back(FXErrorPrivate::Frame{location, std::move(text)});
    return *this;
}

CZuError& CZuError::operator<<(const boost::any& argument)
{
    MutableDetail().arguments.push_back(argument);
    return *this;
}

CZuError& CZuError::Advise(EAdvice key, std::vector<std::string> arguments)
{
    if (!IsError())
        return *this;
    FXErrorPrivate& detail = MutableDetail();
    SAdvice advice;
    advice.key = key;
    advice.arguments = std::move(arguments);
    // The advice keeps the system's answer beside its key: an errno error with number 13 stores
    // 13. An error of another kind stores the answer it took over in AdviseAs, if there was one.
    advice.answer = detail.kind == FXErrorPrivate::eKindErrNo ? int(detail.number) : detail.answer;
    detail.advice.push_back(std::move(advice));
    return *this;
}

CZuError& CZuError::AdviseAs(const CZuError& other)
{
    // Leaving early when there is nothing to take on also spares a shared record from being
    // copied.
    if (!IsError() || !other.IsError() || !other.m_detail || (other.m_detail->advice.empty() && other.m_detail->answer == 0))
        return *this;
    FXErrorPrivate& detail = MutableDetail();
    detail.advice.insert(detail.advice.end(), other.m_detail->advice.begin(), other.m_detail->advice.end());
    // The first answer stays: an error that already holds 13 keeps it when the other one holds 28.
    if (detail.answer == 0)
        detail.answer = other.m_detail->answer;
    return *this;
}

std::vector<SAdvice> CZuError::GetAdvice() const
{
    return IsError() && m_detail ? m_detail->advice : std::vector<SAdvice>();
}

static const char* KindName(const std::shared_ptr<FXErrorPrivate>& detail)
{
    if (!detail)
        return "Error";
    // There is no default case, so a kind not listed here leaves the switch and is named "Error".
    switch (detail->kind)
    {
    case FXErrorPrivate::eKindWin32: return "Win32";
    case FXErrorPrivate::eKindErrNo: return "errno";
    case FXErrorPrivate::eKindQDResult: return "status";
    case FXErrorPrivate::eKindEventMessage: return "event";
    }
    return "Error";
}

std::vector<std::string> CZuError::GetTexts() const
{
    std::vector<std::string> texts;
    if (!IsError() || !m_detail)
        return texts;
    // Frames without a text are left out, so the first text below belongs to the innermost frame
    // that has one.
    for (const auto& frame : m_detail->frames)
        if (!frame.text.empty())
            texts.push_back(frame.text);
    // For ENOENT, "Cannot open folder [/x]" becomes "Cannot open folder [/x]: No such file or
    // directory". Only the returned copy is extended; the stored frame stays as it was, so
    // repeated calls do not add the words twice.
    if (!texts.empty() && m_detail->kind == FXErrorPrivate::eKindErrNo && m_detail->number > 0)
    {
        // How this system says a system's answer itself: "is not a folder" for ENOTDIR ("Not a
        // directory"), "is a symbolic link" (not followed) for ELOOP ("Too many levels of symbolic links").
        const struct
        {
            int number;
            const char* said;
        } ownWords[] = {{ENOTDIR, " is not a folder"}, {ELOOP, " is a symbolic link"}};
        const int number = int(m_detail->number);
        const char* system = std::strerror(number);
        bool bSaid = texts.front().find(system) != std::string::npos;
        // The phrase counts only together with its own number: " is not a folder" in the text of
        // an EACCES error does not keep the system's words from being added.
        for (const auto& words : ownWords)
            bSaid = bSaid || (number == words.number && texts.front().find(words.said) != std::string::npos);
        if (!bSaid)
            texts.front() += std::string(": ") + system;
    }
    return texts;
}

std::string CZuError::AsString() const
{
    return AsString(eErrorOutputFull);
}

std::string CZuError::AsString(EErrorOutputFormat format) const
{
    if (!IsError())
        return format == eErrorOutputText ? std::string() : std::string("Success");

    std::string out;
    if (format == eErrorOutputText)
    {
        for (const std::string& text : GetTexts())
        {
            if (!out.empty())
                out += ": ";
            out += text;
        }
        // An error with no text in its frames still gives the user something to read: the name of
        // its kind and its number.
        if (out.empty())
            out = FXErrorUtil::Format("%s %lld", KindName(m_detail), (long long)FXErrorUtil::GetNumber(*this));
        return out;
    }

    // Event numbers are printed in hexadecimal, padded to eight digits, so 5 appears as
    // 0x00000005; the other kinds are printed in decimal.
    if (m_detail && m_detail->kind == FXErrorPrivate::eKindEventMessage)
        out = FXErrorUtil::Format("[%s 0x%08llX]", KindName(m_detail), (unsigned long long)m_detail->number);
    else
        out = FXErrorUtil::Format("[%s %lld]", KindName(m_detail), (long long)FXErrorUtil::GetNumber(*this));
    if (m_detail)
    {
        // Running backwards puts the frame pushed last, the outermost, right after the code, and
        // the arrows then lead inwards to the origin.
        for (auto it = m_detail->frames.rbegin(); it != m_detail->frames.rend(); ++it)
        {
            const char* file = it->location.GetFile() ? it->location.GetFile() : "?";
            // Only the part after the last slash is shown, so "Base/CZuError.cpp" appears as
            // "CZuError.cpp"; a name without a slash is shown whole.
            const char* slash = strrchr(file, '/');
            out += FXErrorUtil::Format(" <- %s:%d %s", slash ? slash + 1 : file, it->location.GetLine(),
                                       it->location.GetFunction() ? it->location.GetFunction() : "?");
            if (!it->text.empty())
                out += " \"" + it->text + "\"";
        }
        // Message arguments appear only in this full form, after the frames; two arguments a and b
        // give " args(a, b)".
        const auto args = FXErrorUtil::GetArguments(*this);
        if (!args.empty())
        {
            out += " args(";
            for (size_t i = 0; i < args.size(); ++i)
                out += (i ? ", " : "") + args[i];
            out += ")";
        }
    }
    return out;
}
