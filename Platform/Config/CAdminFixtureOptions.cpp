/*
 * Turns the words after a command name into a map from option name to the values given, then
 * answers questions from that map. Parse must run first and return true before the getters are
 * used. It looks each word up in the table passed to the constructor, which decides whether a
 * value follows and whether repeats are allowed. The typed getters leave the caller's variable
 * alone when an option is absent, so defaults are set before the call.
 */
#include "Platform/Config/CAdminFixtureOptions.h"

#include "Platform/Config/CArguments.h"

namespace
{
// All returns a reference, so the empty answer needs an object that outlives the call.
const std::vector<std::string> kNone;
}  // namespace

CAdminFixtureOptions::CAdminFixtureOptions(const std::vector<SOption>& known) : m_known(known) {}

const CAdminFixtureOptions::SOption* CAdminFixtureOptions::Find(const std::string& name) const
{
    for (const SOption& option : m_known)
        if (name == option.name)
            return &option;
    return nullptr;
}

bool CAdminFixtureOptions::Parse(const std::vector<std::string>& args, size_t first, std::string& problem)
{
    for (size_t i = first; i < args.size(); ++i)
    {
        const std::string& name = args[i];
        const SOption* pOption = Find(name);
        if (!pOption)
        {
            // compare looks at no more than two characters, so an empty or one-character word is
            // safe here and is reported as belonging to no option.
            problem = name.compare(0, 2, "--") == 0 ? "unknown option " + name
                                                    : "[" + name + "] belongs to no option";
            return false;
        }
        std::vector<std::string>& values = m_values[name];
        if (pOption->kind != eList && !values.empty())
        {
            problem = "option " + name + " is given twice";
            return false;
        }
        if (pOption->kind == eFlag)
        {
            // The empty entry makes Has true for the flag and lets the check above catch a second
            // one.
            values.push_back("");
            continue;
        }
        if (i + 1 >= args.size())
        {
            problem = "option " + name + " needs a value";
            return false;
        }
        // The next word is taken as it stands, even when it starts with "--": "--name --x" gives
        // --name the value "--x".
        values.push_back(args[++i]);
    }
    return true;
}

bool CAdminFixtureOptions::Has(const std::string& name) const
{
    return m_values.count(name) != 0;
}

std::string CAdminFixtureOptions::Get(const std::string& name, const std::string& fallback) const
{
    auto it = m_values.find(name);
    return it == m_values.end() ? fallback : it->second.back();
}

const std::vector<std::string>& CAdminFixtureOptions::All(const std::string& name) const
{
    auto it = m_values.find(name);
    return it == m_values.end() ? kNone : it->second;
}

bool CAdminFixtureOptions::Require(const std::string& name, std::string& problem) const
{
    if (Has(name))
        return true;
    problem = "option " + name + " is needed";
    return false;
}

bool CAdminFixtureOptions::GetNumber(const std::string& name, uint64_t limit, uint64_t& value, std::string& problem) const
{
    if (!Has(name))
        return true;
    const std::string text = Get(name);
    if (CArguments::ParseWholeNumber(text, limit, value))
        return true;
    problem = name + " takes a whole number from 0 to " + std::to_string(limit) + ", not [" + text + "]";
    return false;
}

bool CAdminFixtureOptions::GetTrueFalse(const std::string& name, bool& value, std::string& problem) const
{
    if (!Has(name))
        return true;
    const std::string text = Get(name);
    if (text == "true" || text == "false")
    {
        value = text == "true";
        return true;
    }
    problem = name + " takes true or false, not [" + text + "]";
    return false;
}

bool CAdminFixtureOptions::IsPlainText(const std::string& text)
{
    if (text.empty())
        return false;
    // Without the cast, bytes from 0x80 up could be negative where char is signed and be refused
    // as control characters, which would shut out UTF-8 names.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

int CAdminFixtureOptions::Usage(std::ostream& err, const std::string& problem)
{
    err << "skerro-admin: " << problem << "\n";
    err << "Run \"skerro-admin help\" for the commands.\n";
    return kUsage;
}

int CAdminFixtureOptions::Fail(std::ostream& err, const std::string& problem)
{
    err << "skerro-admin: " << problem << "\n";
    return kFailed;
}
