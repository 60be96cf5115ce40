#pragma once
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// The "--name value" options of one skerro-admin command, checked against the options the
// command knows: an unknown option, a stray word, an option without its value, or a single
// option given twice is refused with a message that names it. Flags take no value.
class CAdminCommandLine
{
public:
    // Exit codes of skerro-admin: done, failed, malformed command line.
    static constexpr int kDone = 0;
    static constexpr int kFailed = 1;
    static constexpr int kUsage = 2;

    struct SOption
    {
        const char* name;  // "--job"
        bool repeats;      // may be given more than once
        bool flag;         // takes no value
    };

    // Parses args[first...]; command names the command in messages ("task set").
    bool Parse(const std::vector<std::string>& args, size_t first, const std::string& command,
               const std::vector<SOption>& known, std::string& problem);

    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    // The value of a single option, or def when absent.
    std::string Get(const std::string& name, const std::string& def = "") const;
    // Every value of a repeating option, in command-line order.
    std::vector<std::string> All(const std::string& name) const;

    // Writes "skerro-admin: <problem>" and the pointer to the help; answers kUsage.
    static int Usage(std::ostream& err, const std::string& command, const std::string& problem);
    // Writes "skerro-admin: <problem>"; answers kFailed.
    static int Fail(std::ostream& err, const std::string& problem);

    // A whole decimal number from 1 to max, without sign or leading zero.
    static bool ParsePositive(const std::string& text, unsigned long long max, unsigned long long& value);

private:
    std::map<std::string, std::vector<std::string>> m_values;
};
