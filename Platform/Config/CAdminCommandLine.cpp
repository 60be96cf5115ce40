#include "Platform/Config/CAdminCommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ostream>

bool CAdminCommandLine::Parse(const std::vector<std::string>& args, size_t first, const std::string& command,
                              const std::vector<SOption>& known, std::string& problem)
{
    m_values.clear();
    for (size_t i = first; i < args.size(); ++i)
    {
        const std::string& word = args[i];
        const auto option = std::find_if(known.begin(), known.end(), [&](const SOption& o) { return word == o.name; });
        if (option == known.end())
        {
            problem = word.compare(0, 2, "--") == 0 ? "unknown option " + word + " of " + command
                                                    : command + " takes no word [" + word + "]: options only";
            return false;
        }
        if (!option->repeats && m_values.count(word))
        {
            problem = "option " + word + " of " + command + " is given twice";
            return false;
        }
        if (option->flag)
        {
            m_values[word].push_back("");
            continue;
        }
        if (i + 1 >= args.size())
        {
            problem = "option " + word + " of " + command + " needs a value";
            return false;
        }
        m_values[word].push_back(args[++i]);
    }
    return true;
}

std::string CAdminCommandLine::Get(const std::string& name, const std::string& def) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? def : it->second.back();
}

std::vector<std::string> CAdminCommandLine::All(const std::string& name) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? std::vector<std::string>() : it->second;
}

int CAdminCommandLine::Usage(std::ostream& err, const std::string& command, const std::string& problem)
{
    err << "skerro-admin: " << problem << "\n";
    err << "Run \"skerro-admin " << command << " --help\" for its options.\n";
    return kUsage;
}

int CAdminCommandLine::Fail(std::ostream& err, const std::string& problem)
{
    err << "skerro-admin: " << problem << "\n";
    return kFailed;
}

bool CAdminCommandLine::ParsePositive(const std::string& text, unsigned long long max, unsigned long long& value)
{
    if (text.empty() || text.size() > 20 || text[0] == '0' ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed > max)
        return false;
    value = parsed;
    return true;
}
