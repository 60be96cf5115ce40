#pragma once
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

// The command line of a skerro-admin command that writes one fixture: "--name value" options and
// flags, each known by name; no words of its own. Mistakes are usage errors (exit code 2) that name
// the option; a failure to read or store a fixture is exit code 1.
class CAdminFixtureOptions
{
public:
    enum EKind
    {
        eValue,  // "--name value", at most once
        eList,   // "--name value", any number of times, in order
        eFlag    // "--name", no value
    };
    struct SOption
    {
        const char* name;
        EKind kind;
    };

    static const int kDone = 0;
    static const int kFailed = 1;
    static const int kUsage = 2;

    explicit CAdminFixtureOptions(const std::vector<SOption>& known);

    // Reads args[first..]; false with the problem on an unknown option, a missing value, a value
    // given twice or a word that belongs to no option.
    bool Parse(const std::vector<std::string>& args, size_t first, std::string& problem);

    bool Has(const std::string& name) const;
    std::string Get(const std::string& name, const std::string& fallback = "") const;
    const std::vector<std::string>& All(const std::string& name) const;

    // "<option> needs a value" unless the option was given.
    bool Require(const std::string& name, std::string& problem) const;
    // The option's value as a whole number of at most `limit` (decimal, or hexadecimal after 0x);
    // false with the problem when it is given and is not one. `value` keeps its default otherwise.
    bool GetNumber(const std::string& name, uint64_t limit, uint64_t& value, std::string& problem) const;
    // The option's value as "true" or "false"; false with the problem when it is another word.
    bool GetTrueFalse(const std::string& name, bool& value, std::string& problem) const;

    // A text a person may give as a name or value: not empty and no control characters.
    static bool IsPlainText(const std::string& text);

    // "skerro-admin: <problem>" and the hint to the help on `err`; kUsage.
    static int Usage(std::ostream& err, const std::string& problem);
    // "skerro-admin: <problem>" on `err`; kFailed.
    static int Fail(std::ostream& err, const std::string& problem);

private:
    const SOption* Find(const std::string& name) const;

    std::vector<SOption> m_known;
    std::map<std::string, std::vector<std::string>> m_values;
};
