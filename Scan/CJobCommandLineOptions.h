#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Every option a scan job of any kind reads from its command line ("-name value" or "-name"),
// in one list: the entry's, the job base's and the file-system job's options, the job-kind
// switches of the job-type identification, and the options of every other job kind. A host
// checks a command line against it before the phase starts (an option no job kind reads is a
// mistake of the person or script that wrote it) and prints its help from it. An option a job
// starts to read is added here.
class CJobCommandLineOptions
{
public:
    enum EGroup
    {
        eAgent,       // given to every job by the agent
        eFileSystem,  // read by the file-system job (and the job kinds built on it)
        eJobKind,     // switches of the job-type identification
        eSnapCatalog, // read by the snapshot catalogs
        eOtherKinds   // read by the other job kinds (snapshot copies, SnapDiff, analytics, ...)
    };

    // How an option's value reads. A numeric value is read whole (nothing before or after the
    // number, no blanks), must not pass the option's limit and has no leading zero ("0" itself
    // aside): the job manager never writes one, and "010" would be ten to one reader and eight
    // to another.
    enum EValue
    {
        eText,           // any text (or none, for a switch)
        eDecimal,        // decimal digits only
        eJobId,          // decimal digits only, from 1 (job ids start at 1)
        eSignedDecimal,  // decimal digits, optionally after a minus sign (at most the limit either way)
        eWholeNumber,    // decimal, or hexadecimal after "0x" (CArguments::ParseWholeNumber, never octal)
        eApplicationId   // CArguments::ParseApplicationId: "<realmset>:<number>", each decimal
    };

    struct Option
    {
        const char* name;       // without the dash
        const char* argument;   // the value's placeholder ("<seconds>"), null for a switch
        EGroup group;
        const char* meaning;    // one line for the help; null: listed by name only
        EValue value = eText;
        uint64_t limit = 0;     // the largest value of a numeric option
    };

    static const std::vector<Option>& All();
    static bool IsKnown(const std::string& name);
    // The option of this name (without the dash); null when no job kind reads it.
    static const Option* Find(const std::string& name);

    // Whether the text is a value of the option as its entry says (always true for eText).
    static bool IsValidValue(const Option& option, const std::string& text);
    // The value of an unsigned numeric option of the list (eDecimal, eJobId or eWholeNumber) as
    // its entry reads it; false (value untouched) for text that is not such a value, or for
    // another option. The one reading of these options: the check, the help and the job's
    // readers (CJobNumberOption) all go through it.
    static bool ReadNumber(const std::string& name, const std::string& text, uint64_t& value);
    static bool ReadNumber(const Option& option, const std::string& text, uint64_t& value);
    // The value of an eSignedDecimal option ("-3" is minus three); false (value untouched) for
    // text that is not such a value, or for an option of another form.
    static bool ReadSignedNumber(const Option& option, const std::string& text, int64_t& value);
    // "a decimal number from 0 to 4294967295", ... (for messages; empty for eText).
    static std::string ValueText(const Option& option);
    // Whether a number as typed starts with a zero it does not need: "010", "-05" (never "0",
    // "-0" nor "0x10"). The one rule of the job's numbers; the option's form says which parts are
    // numbers (both of an application id's).
    static bool HasLeadingZero(const std::string& number);
    static bool HasLeadingZero(const Option& option, const std::string& text);
    static constexpr const char* kNoLeadingZero = "decimal digits without a leading zero";
    // What is wrong with the text as the option's value: "takes <what it takes>, not [<text>]",
    // naming the leading zero when there is one; empty when the value is valid.
    static std::string ValueProblem(const Option& option, const std::string& text);
    // The first part of that: "takes <what it takes>" for this text.
    static std::string WhatItTakes(const Option& option, const std::string& text);

    // The first problem with the options' values: an option given more than once ("-lf" twice
    // is refused, never settled by taking one of them), then a numeric option without a value or
    // with one that does not read wholly as its number within its limit. Empty when there is
    // none; the text names the option and the value.
    static std::string FirstValueProblem(const std::vector<std::string>& arguments);

    // The tokens of a job command line that no job kind reads: unknown option names ("-bogus")
    // and stray arguments (a token that is neither an option name nor the value after one), in
    // command-line order.
    static std::vector<std::string> Unknown(const std::vector<std::string>& arguments);

    // The job command line as a record may keep it (the job-manager journal's run header), token
    // for token: a known option and the value after one that takes a value as given; every other
    // word (an unknown option name, the word after it, a word standing alone or after a switch
    // that takes no value) as kUnknownWord, since a word typed by mistake may be a secret.
    static std::vector<std::string> ForTheRecord(const std::vector<std::string>& arguments);
    static constexpr const char* kUnknownWord = "<word>";
};
