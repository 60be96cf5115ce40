/*
 * Splits a command line into options and stray arguments once, in the constructors, and then
 * answers lookups from the result. A lookup that finds its option marks it as used, so a caller
 * that first reads the options it knows can ask GetUnusedArguments for what is left over. The
 * tokens, options and strays do not change after construction; the used flags do, and the mutex
 * guards them.
 */
#include "Platform/Config/CCommandLineArguments.h"

#include <algorithm>
#include <cctype>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CCommandLineArguments::CCommandLineArguments(const std::vector<std::string>& args) : m_tokens(args)
{
    Parse();
}

CCommandLineArguments::CCommandLineArguments(int argc, const char* const* argv)
{
    // A null entry becomes an empty token instead of being dropped, so the indexes of GetArgument
    // still match argv, shifted by one.
    for (int i = 1; argv && i < argc; ++i)
        m_tokens.push_back(argv[i] ? argv[i] : "");
    Parse();
}

bool CCommandLineArguments::IsOptionName(const std::string& token)
{
    // The cast keeps isdigit defined for bytes above 127, which are negative where char is signed.
    return token.size() >= 2 && token[0] == '-' && !isdigit((unsigned char)token[1]);
}

void CCommandLineArguments::Parse()
{
    // For "-a 5 b -c", "5" becomes the value of -a, "b" a stray, and -c stays without a value.
    for (size_t i = 0; i < m_tokens.size(); ++i)
    {
        const std::string& token = m_tokens[i];
        if (!IsOptionName(token))
        {
            m_strays.emplace_back(i, token);
            continue;
        }
        Option option;
        option.name = token.substr(1);
        option.hasValue = false;
        option.used = false;
        option.position = i;
        if (i + 1 < m_tokens.size() && !IsOptionName(m_tokens[i + 1]))
        {
            option.value = m_tokens[i + 1];
            option.hasValue = true;
            ++i;
        }
        // A repeated option: the first occurrence stands.
        if (!Find(option.name))
            m_options.push_back(option);
    }
}

CCommandLineArguments::Option* CCommandLineArguments::Find(const std::string& name)
{
    for (Option& option : m_options)
    {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

CZuError CCommandLineArguments::GetOption(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Option* option = Find(name);
    if (!option)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Option -%s not found", name.c_str());
    option->used = true;
    return CZuError::Success();
}

CZuError CCommandLineArguments::GetOption(const std::string& name, std::string& value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Option* option = Find(name);
    if (!option)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "Option -%s not found", name.c_str());
    // Marked before the value check, so an option given without its value is reported by this
    // error and not again as unused.
    option->used = true;
    if (!option->hasValue)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Option -%s has no value", name.c_str());
    value = option->value;
    return CZuError::Success();
}

CZuError CCommandLineArguments::GetArgument(int index, std::string& value) const
{
    // Needs no lock, since m_tokens is not modified once the constructor has returned.
    if (index < 0 || size_t(index) >= m_tokens.size())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No argument at index %d", index);
    value = m_tokens[size_t(index)];
    return CZuError::Success();
}

std::vector<std::string> CCommandLineArguments::GetUnusedArguments()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::string> unused;
    for (const Option& option : m_options)
    {
        if (!option.used)
            unused.push_back("-" + option.name);
    }
    for (const auto& stray : m_strays)
        unused.push_back(stray.second);
    return unused;
}

int CCommandLineArguments::GetUnusedArgumentCount()
{
    return int(GetUnusedArguments().size());
}
