/*
 * Holds one table of job options and uses it to check a command line, read its numbers and word
 * the refusals. Find looks a name up in the table, and the entry's form and limit then steer both
 * the readers and the message builders, so what is accepted and what is explained stay in step.
 * FirstValueProblem, Unknown and ForTheRecord walk the same token list with different questions:
 * repeated or badly valued options, words that match no entry, and a copy with unrecognised words
 * replaced. The table is built once and stays constant, so no call depends on an earlier one.
 */
#include "Scan/CJobCommandLineOptions.h"

#include <cstdint>
#include <map>

#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"

namespace
{
// A value held to this limit can be cast from uint64_t to int64_t without turning negative;
// CJobNumberOption::GetSigned relies on that.
const uint64_t kLargestSigned = uint64_t(INT64_MAX);

// A number the job manager writes: decimal without a leading zero, or hexadecimal after "0x".
bool ParseWholeNumberUpTo(const std::string& text, uint64_t limit, uint64_t& value)
{
    // The leading-zero test comes first, so "010" is refused whatever the parser would make of it,
    // while "0x10" passes the test because its second character is no digit, and is read as 16.
    return !CJobCommandLineOptions::HasLeadingZero(text) && CArguments::ParseWholeNumber(text, limit, value);
}
}  // namespace

const std::vector<CJobCommandLineOptions::Option>& CJobCommandLineOptions::All()
{
    // Built on the first call and shared by all later ones. An entry that stops before the value
    // form gets eText and limit 0, so a new numeric option must give both its form and its limit,
    // or its value goes unchecked. Names carry no leading dash, except those typed with two.
    static const std::vector<Option> options = {
        // The agent's options of every job (the entry and the job base).
        {"vm", "<instance>", eAgent, "agent instance"},
        {"j", "<job id>", eAgent, "job id", eJobId, kLargestSigned},
        {"jt", "<token>", eAgent, "job token (never printed or logged)"},
        {"cn", "<client>", eAgent, "client name: a defined client that owns the subclient"},
        {"a", "<realmset>:<number>", eAgent, "application id of the subclient", eApplicationId, UINT32_MAX},
        {"f", "<level>", eAgent, "backup level: 1 full, 2 incremental, 4 differential"},
        {"t", "<level>", eAgent, "the same as -f (read when -f is absent)"},
        {"pkg", "<type>", eAgent, "package type (Hadoop, Solr)"},
        {"pcs", "<status>", eAgent, "status of the previous job (0 = valid)", eWholeNumber, UINT64_MAX},
        {"pbs", "<status>", eAgent, "status of the previous job when -pcs is absent", eWholeNumber, UINT64_MAX},
        {"POC", nullptr, eAgent, "proof-of-concept mode of the archiving scan"},
        {"clb", nullptr, eAgent, "cloud laptop backup"},
        {"amr", nullptr, eAgent, "the content is shares of file servers (/<server><export path>), mounted for the scan"},
        // The file-system job.
        {"r", "<seconds>", eFileSystem, "reference time: what changed since then is collected (not for a full)", eWholeNumber, kLargestSigned},
        {"ref", "<seconds>", eFileSystem, "the same as -r", eWholeNumber, kLargestSigned},
        {"lf", "<job id>", eFileSystem, "the last full job, whose image an incremental or differential compares with (not for a full; 0: none)", eWholeNumber, kLargestSigned},
        {"li", "<job id>", eFileSystem, "the last incremental job, whose image the next incremental compares with (not for a full; 0: none)", eWholeNumber, kLargestSigned},
        {"ls", "<job id>", eFileSystem, "the last synthetic full job (not for a full)", eWholeNumber, kLargestSigned},
        {"incimage", nullptr, eFileSystem, "incremental image mode: compare with the previous dir-change image"},
        {"adhoc", nullptr, eFileSystem, "ad-hoc backup of paths named for this job"},
        {"seb", nullptr, eFileSystem, "skip the backup of an empty incremental"},
        {"aftersynth", nullptr, eFileSystem, "the job runs after a synthetic full"},
        {"ab", "<0|1>", eFileSystem, "use the archive bit", eDecimal, 1},
        {"cat", "<type>", eFileSystem, "client application type"},
        {"jilf", "<job id>", eFileSystem, "the last job with incomplete large files", eWholeNumber, kLargestSigned},
        {"CommitJobID", "<job id>", eFileSystem, "job whose commit files are merged", eWholeNumber, kLargestSigned},
        {"CommitJobBkupLevel", "<level>", eFileSystem, "backup level of that job", eWholeNumber, UINT32_MAX},
        {"diDAFS", nullptr, eFileSystem, "distributed file-system backup"},
        {"TrueUp", nullptr, eFileSystem, "true-up asked for by the job"},
        {"et", "<seconds>", eFileSystem, "time already spent in the phase", eDecimal, kLargestSigned},
        {"skipMountPath", nullptr, eFileSystem, "file systems mounted inside the content are not scanned"},
        // Switches of the job-type identification.
        {"snap", nullptr, eJobKind, nullptr},
        {"snaptape", nullptr, eJobKind, nullptr},
        {"dc", nullptr, eJobKind, nullptr},
        {"dcs", nullptr, eJobKind, nullptr},
        {"BlockLevel", nullptr, eJobKind, nullptr},
        {"attrEx", "<flags>", eJobKind, nullptr, eDecimal, UINT32_MAX},
        {"BlkOfflineCat", nullptr, eJobKind, nullptr},
        {"stub", nullptr, eJobKind, nullptr},
        {"synthFull", nullptr, eJobKind, nullptr},
        {"fla", nullptr, eJobKind, nullptr},
        {"vmCI", nullptr, eJobKind, nullptr},
        {"vmCatalog", nullptr, eJobKind, nullptr},
        {"SolrC", nullptr, eJobKind, nullptr},
        {"emg", nullptr, eJobKind, nullptr},
        {"rpId", "<id>", eJobKind, nullptr, eWholeNumber, kLargestSigned},
        {"rpJId", "<id>", eJobKind, nullptr, eWholeNumber, kLargestSigned},
        {"amsd", nullptr, eJobKind, nullptr},
        // Snapshot catalogs ("-snap"; the two options with a double dash are written so).
        {"-snapRefTime", "<seconds>", eSnapCatalog, "the snapshot's time: the catalog's reference time and scan start", eWholeNumber, kLargestSigned},
        {"iRef", "<seconds>", eSnapCatalog, "the snapshot's time where --snapRefTime may be left out (-snap -dc)", eWholeNumber, kLargestSigned},
        {"-dcfreezed", nullptr, eSnapCatalog, "the dir-change state was frozen with the snapshot"},
        {"dm", "<host>", eSnapCatalog, "the data mover (Stowkeep) that serves the snapshot job"},
        {"pcr", "<seconds>", eSnapCatalog, "reference time: the previous catalog's time", eWholeNumber, kLargestSigned},
        {"pcj", "<job id>", eSnapCatalog, "the previously cataloged snapshot job (-snap -dc; 0 or less: none)", eSignedDecimal, kLargestSigned},
        {"pcb", "<level>", eSnapCatalog, "that job's backup level: 1 full, other incremental", eSignedDecimal, kLargestSigned},
        {"ltr", "<time>", eSnapCatalog, "time of the last true-up job", eWholeNumber, UINT64_MAX},
        {"sjid", "<job id>", eSnapCatalog, "the snapshot job whose snapshots are cataloged (-snap -dc)", eWholeNumber, kLargestSigned},
        // Other job kinds: snapshot backup copies, block level, SnapDiff and virtual-machine
        // content indexing; "fat" is read by file analytics.
        {"snapRef", "<time>", eOtherKinds, nullptr, eWholeNumber, kLargestSigned},
        {"pbr", "<time>", eOtherKinds, nullptr, eWholeNumber, UINT32_MAX},
        {"pbj", "<job id>", eOtherKinds, nullptr, eWholeNumber, kLargestSigned},
        {"d", "<host>", eOtherKinds, nullptr},
        {"srcJob", "<job id>", eOtherKinds, nullptr, eWholeNumber, kLargestSigned},
        {"fat", "<type>", eOtherKinds, nullptr},
        {"vmMountXML", "<path>", eOtherKinds, nullptr},
        {"CatType", "<type>", eOtherKinds, nullptr},
        {"bGuid", "<guid>", eOtherKinds, nullptr},
        {"afid", "<id>", eOtherKinds, nullptr, eWholeNumber, UINT64_MAX},
        {"lcjid", "<job id>", eOtherKinds, nullptr, eWholeNumber, kLargestSigned},
        {"blkMetaData", "<0|1>", eOtherKinds, nullptr, eDecimal, 1},
    };
    return options;
}

bool CJobCommandLineOptions::IsKnown(const std::string& name)
{
    return Find(name) != nullptr;
}

const CJobCommandLineOptions::Option* CJobCommandLineOptions::Find(const std::string& name)
{
    // A linear, case-sensitive search. The pointer returned leads into the static table, so
    // callers may keep it and must not free it.
    for (const Option& option : All())
        if (name == option.name)
            return &option;
    return nullptr;
}

bool CJobCommandLineOptions::IsValidValue(const Option& option, const std::string& text)
{
    // These two only receive the parsed numbers, which are dropped: validity is decided by running
    // the same readers that a job uses, so the check cannot accept a number that the job then
    // refuses.
    uint64_t value = 0;
    int64_t llValue = 0;
    switch (option.value)
    {
    case eText:
        return true;
    case eSignedDecimal:
        return ReadSignedNumber(option, text, llValue);
    case eApplicationId:
    {
        uint32_t realmset = 0, number = 0;
        // The zero test looks at both halves, so "2:07" is refused before the parser sees it.
        return !HasLeadingZero(option, text) && CArguments::ParseApplicationId(text, realmset, number);
    }
    default:
        // Covers eDecimal, eJobId and eWholeNumber, the three forms ReadNumber knows; a form added
        // to the enum but not to ReadNumber would have all its values refused here.
        return ReadNumber(option, text, value);
    }
}

bool CJobCommandLineOptions::ReadNumber(const std::string& name, const std::string& text, uint64_t& value)
{
    const Option* option = Find(name);
    // An unknown name yields false before the entry is dereferenced, just like a bad value; a
    // caller that must tell the two apart has to call Find itself.
    return option && ReadNumber(*option, text, value);
}

bool CJobCommandLineOptions::ReadNumber(const Option& option, const std::string& text, uint64_t& value)
{
    uint64_t parsed = 0;
    switch (option.value)
    {
    case eDecimal:
        return CArguments::ParsePlainDecimal(text, option.limit, value);
    case eJobId:
        // Parsed into a local first, because "0" is a good decimal but no job id: the caller's
        // value must stay as it was when the lower bound refuses it.
        if (!CArguments::ParsePlainDecimal(text, option.limit, parsed) || parsed < 1)
            return false;
        value = parsed;
        return true;
    case eWholeNumber:
        return ParseWholeNumberUpTo(text, option.limit, value);
    default:
        // Text, signed and application-id options end here, so a caller cannot read them as
        // unsigned by mistake.
        return false;
    }
}

bool CJobCommandLineOptions::ReadSignedNumber(const Option& option, const std::string& text, int64_t& value)
{
    if (option.value != eSignedDecimal)
        return false;
    // Only one minus sign is taken off; the rest must be a plain decimal. For "-3" the magnitude
    // is 3 and the result -3, and the empty text goes to the parser as it is.
    const bool bNegative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    // The second bound holds even if an entry's limit is above INT64_MAX. It keeps the cast and
    // the negation below from overflowing; the smallest result is -9223372036854775807, one above
    // INT64_MIN.
    if (!CArguments::ParsePlainDecimal(bNegative ? text.substr(1) : text, option.limit, magnitude) || magnitude > kLargestSigned)
        return false;
    value = bNegative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
}

std::string CJobCommandLineOptions::ValueText(const Option& option)
{
    // The number printed is the entry's own limit, so changing a limit in the table changes the
    // message too: -ab has limit 1 and gives "a decimal number from 0 to 1".
    const std::string limit = std::to_string(option.limit);
    switch (option.value)
    {
    case eText:
        break;
    case eDecimal:
        return "a decimal number from 0 to " + limit;
    case eJobId:
        return "a decimal number from 1 to " + limit + " (job ids start at 1)";
    case eSignedDecimal:
        return "a decimal number from -" + limit + " to " + limit;
    case eWholeNumber:
        return "a whole number from 0 to " + limit + " (decimal, or hexadecimal after 0x)";
    case eApplicationId:
        return "an application id <realmset>:<number>, each a decimal number from 0 to " + limit;
    }
    return std::string();
}

bool CJobCommandLineOptions::HasLeadingZero(const std::string& number)
{
    // Index of the first digit, after an optional minus sign.
    const size_t first = !number.empty() && number[0] == '-' ? 1 : 0;
    // A zero counts as needless only when another digit follows. "-05" has first = 1, size 3 and a
    // '5' after the zero, so it is true; "-0" has size 2, which is not above first + 1, so it is
    // false. The size test also keeps both index reads within the text.
    return number.size() > first + 1 && number[first] == '0' && number[first + 1] >= '0' && number[first + 1] <= '9';
}

bool CJobCommandLineOptions::HasLeadingZero(const Option& option, const std::string& text)
{
    switch (option.value)
    {
    case eText:
        return false;
    case eApplicationId:
    {
        // Without a colon, substr(0, npos) is the whole text, so "07" still counts as having a
        // leading zero; the npos test keeps the second substr from starting at npos + 1, which
        // wraps to 0.
        const size_t colon = text.find(':');
        return HasLeadingZero(text.substr(0, colon)) || (colon != std::string::npos && HasLeadingZero(text.substr(colon + 1)));
    }
    default:
        return HasLeadingZero(text);
    }
}

std::string CJobCommandLineOptions::WhatItTakes(const Option& option, const std::string& text)
{
    // With no needless zero the fault lies in the form or the range, and the general text with the
    // limits explains it. Otherwise the zero is named, since "a number from 0 to ..." would not
    // tell the user why "010" is refused.
    if (!HasLeadingZero(option, text))
        return "takes " + ValueText(option);
    switch (option.value)
    {
    case eApplicationId:
        return std::string("takes an application id <realmset>:<number>, each ") + kNoLeadingZero;
    case eWholeNumber:
        return std::string("takes ") + kNoLeadingZero + ", or hexadecimal after 0x";
    default:
        return std::string("takes ") + kNoLeadingZero;
    }
}

std::string CJobCommandLineOptions::ValueProblem(const Option& option, const std::string& text)
{
    // Text options are valid with any value, so they return here and never reach WhatItTakes,
    // which has no wording for them.
    if (IsValidValue(option, text))
        return std::string();
    return WhatItTakes(option, text) + ", not [" + text + "]";
}

std::string CJobCommandLineOptions::FirstValueProblem(const std::vector<std::string>& arguments)
{
    // Repeats are looked for in a pass of their own, so they are reported ahead of any bad value,
    // even one that stands earlier. Unknown names and switches are counted too, and the names are
    // compared as typed: -r and -ref together are no repeat.
    std::map<std::string, int> seen;
    for (const std::string& token : arguments)
        if (CCommandLineArguments::IsOptionName(token) && ++seen[token] == 2)
            return "option " + token + " is given more than once: give it once";
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& token = arguments[i];
        if (!CCommandLineArguments::IsOptionName(token))
            continue;
        // Only one dash is removed, so "--snapRefTime" is looked up as "-snapRefTime", the way the
        // table spells it. Unknown names are passed over here, as Unknown reports them.
        const Option* option = Find(token.substr(1));
        if (!option || option->value == eText)
            continue;
        // The next token is a value unless it looks like an option name, so "-lf -li 5" reports
        // -lf as lacking one. A signed value such as "-1" gets through only because IsOptionName
        // does not count it as a name.
        const bool hasValue = i + 1 < arguments.size() && !CCommandLineArguments::IsOptionName(arguments[i + 1]);
        if (!hasValue)
            return "option " + token + " needs a value: " + ValueText(*option);
        // For "-lf 010" the full message reads: option -lf takes decimal digits without a leading
        // zero, or hexadecimal after 0x, not [010].
        const std::string problem = ValueProblem(*option, arguments[i + 1]);
        if (!problem.empty())
            return "option " + token + " " + problem;
    }
    return std::string();
}

std::vector<std::string> CJobCommandLineOptions::Unknown(const std::vector<std::string>& arguments)
{
    std::vector<std::string> unknown;
    // Example: "-lf 5 6 -bogus x" gives "6" and "-bogus". The 5 and the x each follow an option
    // name and are passed over, even though -bogus itself is unknown.
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& token = arguments[i];
        if (!CCommandLineArguments::IsOptionName(token))
        {
            // A value follows an option name (CCommandLineArguments reads it so); anything else
            // stands alone.
            if (i == 0 || !CCommandLineArguments::IsOptionName(arguments[i - 1]))
                unknown.push_back(token);
            continue;
        }
        if (!IsKnown(token.substr(1)))
            unknown.push_back(token);
    }
    return unknown;
}

std::vector<std::string> CJobCommandLineOptions::ForTheRecord(const std::vector<std::string>& arguments)
{
    std::vector<std::string> record;
    // Reset on every token, so an option vouches for the one word right after it and no further.
    const Option* previous = nullptr;  // the known option the word before named, if it did
    for (const std::string& token : arguments)
    {
        const bool bName = CCommandLineArguments::IsOptionName(token);
        const Option* option = bName ? Find(token.substr(1)) : nullptr;
        // A name is kept when the table has it, another word only when the option just before it
        // takes an argument. "-lf 5 6 -bogus x" is recorded as -lf, 5 and then three placeholders,
        // so the record has as many words as the command line.
        const bool bKept = bName ? option != nullptr : previous != nullptr && previous->argument != nullptr;
        record.push_back(bKept ? token : std::string(kUnknownWord));
        previous = option;
    }
    return record;
}
