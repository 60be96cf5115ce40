#pragma once
#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"

// The command line of one skerro-admin command: the sub-command word, if the command has them,
// then "--name value" options checked against the options the command knows. Every command reads
// its options here, so every command refuses the same mistakes: an unknown option, a stray word,
// an option without its value, or a single option given twice is refused with a message that
// names it. Flags take no value; a pair option takes two ("--add <list> <entry>"). A command that
// takes words of its own (setting set: "<name>=<value>...") has them in command-line order.
class CAdminCommandLine
{
public:
    // Exit codes of skerro-admin: done, failed, malformed command line.
    static constexpr int kDone = 0;
    static constexpr int kFailed = 1;
    static constexpr int kUsage = 2;

    struct SOption
    {
        const char* name;      // "--job"
        bool repeats = false;  // may be given more than once
        bool flag = false;     // takes no value
        bool pair = false;     // takes two values
    };

    struct SSubCommand
    {
        const char* word;              // "set"
        std::vector<SOption> options;  // the options it knows
        bool takesWords = false;       // takes words of its own ("<name>=<value>")
        // A refusal names the options the sub-command knows but never repeats a word it refused:
        // that word may be a password typed in the wrong place.
        bool secret = false;
    };

    // Parses args[first...] of a command without sub-commands; command names it in messages
    // ("previous-snapshot"). Words that are not options are refused unless takesWords; secret as
    // in SSubCommand.
    bool Parse(const std::vector<std::string>& args, size_t first, const std::string& command,
               const std::vector<SOption>& known, std::string& problem, bool takesWords = false, bool secret = false);
    // Parses "<command> <sub-command> ...": args[1] is one of subs ("<command> needs <word>,
    // <word> or <word>" otherwise), the rest its options.
    bool Parse(const std::vector<std::string>& args, const std::string& command, const std::vector<SSubCommand>& subs,
               std::string& problem);

    // The sub-command given ("set"), and the command as messages name it ("task set").
    const std::string& Sub() const { return m_sub; }
    const std::string& Command() const { return m_command; }

    bool Has(const std::string& name) const { return m_values.count(name) != 0 || m_pairs.count(name) != 0; }
    // The value of a single option, or def when absent.
    std::string Get(const std::string& name, const std::string& def = "") const;
    // Every value of a repeating option, in command-line order.
    std::vector<std::string> All(const std::string& name) const;
    // Every pair of values of a pair option, in command-line order.
    std::vector<std::pair<std::string, std::string>> Pairs(const std::string& name) const;
    // Drops the "/" at the end of each value of option name as CAdminMissingPath::FolderPath does:
    // the whole value, the part after the first "=" (assignment, "<id>=<path>"), or the second value
    // of each pair whose first is pairFirst ("--add content <path>"). Answers "<name> [<path>] is
    // not a folder" ("<pairFirst> path [<path>]" for a pair) for the first path that keeps its "/"
    // as it names something that is not a folder, for the command that refuses it; else empty. A
    // command that looks the path up later (and refuses it or keeps it with a warning there) leaves
    // the answer to that look-up.
    enum EFolderValue
    {
        eWholeValue,
        eAssignedValue,
        ePairValue
    };
    std::string DropFolderSlash(const std::string& name, EFolderValue part = eWholeValue, bool onThisHost = true,
                         const std::string& pairFirst = "");
    // The refusal of the first value of option name that names a file with "/" at its end
    // (CAdminMissingPath::FileWithSlash), for the command to give as a mistake on the line (exit
    // 2) before it stores anything; empty when there is none. Every option that takes a file
    // (not a folder) checks its values here; toWrite for a file the command writes, which need not
    // be there yet.
    std::string FileWithSlash(const std::string& name, bool toWrite = false) const;
    // The words that are not options, in command-line order.
    const std::vector<std::string>& Words() const { return m_words; }
    // True when every option of names was given; otherwise false with the problem "<command> needs
    // <option>, <option> and <option>" naming those missing.
    bool Require(const std::vector<std::string>& names, std::string& problem) const;
    // The value of option name as a whole number from min to max, read as ParseWhole reads it.
    // True, value untouched, when the option is not given; false with the problem naming the
    // option, the command and the text when it is not such a number: "<name> of <command> takes
    // [<what>, ]a whole number from <min> to <max>, not [<text>]".
    bool GetWhole(const std::string& name, unsigned long long min, unsigned long long max, unsigned long long& value,
                  std::string& problem, const std::string& what = std::string()) const;
    // The value of option name as a job id, a positive number as ParsePositive reads it (at most
    // 2^63-1). False when it is not given ("<command> needs <name> <id>, the job's id") or is not
    // such a number (NotAJobId).
    bool GetJob(const std::string& name, unsigned long long& job, std::string& problem) const;
    // The refusal of text that is not the number an option or word takes: "<takes>, not [<text>]",
    // with "without a leading zero" after takes when a number in text has one ("010", "2:010").
    static std::string NotANumber(const std::string& takes, const std::string& text);
    // The refusal of text given to option as a job id.
    static std::string NotAJobId(const std::string& option, const std::string& text);
    // The refusal of a path given to option that is not absolute, with the word that names it
    // below the current folder as a shell takes it.
    static std::string NotAnAbsolutePath(const std::string& option, const std::string& path);
    // The value of option name, "true" or "false", as a bool; absent or refused as GetWhole.
    bool GetTrueFalse(const std::string& name, bool& value, std::string& problem) const;

    // Writes "skerro-admin: <problem>" and the pointer to the help; answers kUsage.
    static int Usage(std::ostream& err, const std::string& command, const std::string& problem);
    // The same for the command parsed last.
    int Usage(std::ostream& err, const std::string& problem) const { return Usage(err, m_command, problem); }
    // Writes "skerro-admin: <problem>", then what to do when its cause is a file or folder refused
    // because someone else could have changed it (CTrustAdvice) or an item of the agent home
    // (CAgentHomeAdvice), as the cause carries it (CZuError::Advise); answers kFailed.
    static int Fail(std::ostream& err, const std::string& problem, const CZuError& cause = CZuError());
    // What Fail tells to do about a cause ("what to do:"), empty when it knows nothing to tell.
    static std::string Advice(const CZuError& cause);
    // The causes of an error as skerro and skerro-hsm print them: outermost first, each further
    // one on a line of its own ("\n  cause: <line>"); a name an inner cause gives is left out of
    // the lines around it, so that each name is said once.
    static std::string Said(const CZuError& error);
    // The same for cause lines, outermost first.
    static std::string Said(std::vector<std::string> lines);
    // Whether the agent home can be used: kDone when it is a folder this user can read, or does not
    // exist and !bMustExist (a command that stores makes it); otherwise kFailed, saying that it does
    // not exist, cannot be read or is not a folder, and what to do; a symbolic link in place of the
    // home is refused in CAgentHome::CheckRoot's words.
    static int CheckHome(std::ostream& err, bool bMustExist);
    // The text of an error about file, with the file added unless the text names it already.
    static std::string Naming(const std::string& text, const std::string& file);
    // The cause of a file the command could not remove (the system's answer errnum), as Fail takes it.
    static CZuError NotRemoved(const FXCodeLocation& location, int errnum, const std::string& file);
    // Removes a fixture file; one that is not there is already removed. kDone, or kFailed naming
    // the file.
    static int RemoveFile(std::ostream& err, const std::string& file);
    // The id the subclient "<realmset>:<number>" (app, as given) is stored with, and its client's
    // name: kDone, or kFailed with the problem said (no such subclient, or one without an id).
    static int SubclientId(std::ostream& err, const std::string& app, uint32_t realmset, uint32_t number,
                           unsigned long long& id, std::string* pClient = nullptr);
    // Refuses the subclient app ("2:17", as given) that is not defined: in an agent home that does
    // not exist, where no subclient is, that the home does not exist (CheckHome), else "no subclient
    // <app>" and where the defined ones are listed. Answers kFailed. Every command that reads a
    // subclient says so here.
    static int NoSubclient(std::ostream& err, const std::string& app);
    // Removes a fixture file that must be there: kDone; kFailed with "skerro-admin: <absent>"
    // when it is not, or naming the file and the cause when it cannot be removed.
    static int RemoveExisting(std::ostream& out, std::ostream& err, const std::string& file, const std::string& what,
                              const std::string& absent);

    // A name or value a person may give: not empty and without control characters.
    static bool IsPlainText(const std::string& text);
    // The refusal of option's value text when it is not such a text: "<option> is empty: it takes
    // <takes> without control characters", or "<option> takes <takes> without control characters,
    // not [<text>]"; empty when text is plain.
    static std::string NotPlainText(const std::string& option, const std::string& takes, const std::string& text);
    // Whether `name` is given for the first time in this command (it is added to `given`): a
    // command gives each value once, as which of two values was meant is not guessed. Else the
    // problem is "<what> [<name>] is given twice".
    static bool GivenOnce(std::set<std::string>& given, const std::string& what, const std::string& name,
                          std::string& problem);
    // "<name>=<value>", split at the first "=": false when there is none.
    static bool SplitAssignment(const std::string& text, std::string& name, std::string& value);

    // Numbers are decimal digits, without blanks, "+" or a leading zero (a lone "0" aside), so
    // that "010" is never read as eight nor "0x10" as sixteen. Each answers false, value untouched,
    // for any other text.
    // A whole number from 0 to max.
    static bool ParseWhole(const std::string& text, unsigned long long max, unsigned long long& value);
    // A whole number from 1 to max.
    static bool ParsePositive(const std::string& text, unsigned long long max, unsigned long long& value);
    // A whole number from min to max, "-" before a negative one.
    static bool ParseSigned(const std::string& text, long long min, long long max, long long& value);
    // The application id "<realmset>:<number>" (both from 0 to 2^32-1) of option; otherwise
    // false, with the problem naming the option and the text.
    static bool ParseApp(const std::string& option, const std::string& text, uint32_t& realmset, uint32_t& number,
                         std::string& problem);

private:
    std::string m_command;
    std::string m_sub;
    std::map<std::string, std::vector<std::string>> m_values;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_pairs;
    std::vector<std::string> m_words;
};
