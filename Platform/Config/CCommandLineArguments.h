#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The job's command line: "-name value" and "-name" options.
//
// A token is an option name when it starts with "-" followed by a character that is not a
// digit ("-5" and "-" are values). The token after an option name is its value unless it is
// itself an option name. A token that is neither an option name nor a value is a stray
// argument. Names are case-sensitive and given without the dash. When an option is repeated,
// the first occurrence counts (its value is the one read) and the repeats count as read with it.
// Thread-safe.
class CCommandLineArguments
{
public:
    explicit CCommandLineArguments(const std::vector<std::string>& args);
    // argv[0] (the program) is skipped.
    CCommandLineArguments(int argc, const char* const* argv);
    virtual ~CCommandLineArguments() {}

    // Success when the option is present (Win32 1168 otherwise).
    CZuError GetOption(const std::string& name);
    // Success with the option's value; Win32 1168 when absent, Win32 87 when it has no value.
    // The output is untouched on error.
    CZuError GetOption(const std::string& name, std::string& value);

    // The index-th token of the command line (argv[0] not counted); Win32 87 past the end.
    CZuError GetArgument(int index, std::string& value) const;
    int GetArgumentCount() const { return int(m_tokens.size()); }

    // Options never read (as "-name") followed by stray arguments, in command-line order.
    int GetUnusedArgumentCount();
    std::vector<std::string> GetUnusedArguments();

    static bool IsOptionName(const std::string& token);

private:
    struct Option
    {
        std::string name;
        std::string value;
        bool hasValue;
        bool used;
        size_t position;
    };

    void Parse();
    Option* Find(const std::string& name);

    std::vector<std::string> m_tokens;
    std::vector<Option> m_options;                              // first occurrences, in order
    std::vector<std::pair<size_t, std::string>> m_strays;       // position, token
    std::mutex m_mutex;
};

typedef std::shared_ptr<CCommandLineArguments> CCommandLineArgumentsPtr;
