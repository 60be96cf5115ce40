/*
 * Sorts the words of a command line into option values and gives the skerro-admin commands their
 * shared checks, messages and exit codes. Parse has to succeed first: it fills the maps that the
 * getters read, and a failed one leaves them partly filled. Checks of values report through a
 * problem text, which the caller passes to Usage, while failures at run time go to Fail, which
 * adds advice drawn from their cause. The static helpers for numbers, files, the home and
 * subclients work without a parsed line.
 */
#include "Platform/Config/CAdminCommandLine.h"

#include "Base/CTrustAdvice.h"
#include "Platform/Config/CServerFixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>

#include "Base/CAgentHome.h"
#include "Base/CAgentHomeAdvice.h"
#include "Base/CShellWord.h"
#include "Base/CProgramLine.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CAdminMissingPath.h"
#include "Platform/JobManager/CFailureCauseLines.h"

namespace
{
// "--a, --b and --c".
std::string Listed(const std::vector<CAdminCommandLine::SOption>& options)
{
    std::string text;
    // The first name gets no separator, even when it is also the last, so a single option is
    // listed without "and".
    for (size_t i = 0; i < options.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == options.size() ? " and " : ", ") + options[i].name;
    return text;
}
}  // namespace

// Reads args from index first on and stops at the first problem. The values collected up to then
// stay in the maps, so they must not be used after a false answer.
bool CAdminCommandLine::Parse(const std::vector<std::string>& args, size_t first, const std::string& command,
                              const std::vector<SOption>& known, std::string& problem, bool takesWords, bool secret)
{
    m_command = command;
    m_values.clear();
    m_pairs.clear();
    m_words.clear();
    for (size_t i = first; i < args.size(); ++i)
    {
        const std::string& word = args[i];
        const bool option = word.compare(0, 2, "--") == 0;
        // The whole word has to match: "--app=2:17" is not "--app" and is refused as an unknown
        // option.
        const auto it = std::find_if(known.begin(), known.end(), [&](const SOption& o) { return word == o.name; });
        if (it == known.end())
        {
            // A word that starts with "--" is not taken as a plain word even where words are
            // allowed, so a mistyped option is reported.
            if (!option && takesWords)
            {
                m_words.push_back(word);
                continue;
            }
            // The word itself stays out of the message, because a password typed on the command
            // line would otherwise be printed.
            if (secret)
                problem = command + (option ? " was given an unknown option" : " takes no words of its own") +
                          " (not repeated here: it may be a password); it knows only " + Listed(known) +
                          "; give the password on standard input";
            else if (option)
                problem = "unknown option " + word + " of " + command;
            else
                problem = known.empty() ? command + " takes no other word, not [" + word + "]"
                                        : command + " takes no word [" + word + "]: options only";
            return false;
        }
        // Without this refusal Get would silently answer with the last of the values.
        if (!it->repeats && Has(word))
        {
            problem = "option " + word + " of " + command + " is given twice";
            return false;
        }
        if (it->flag)
        {
            // A flag is stored with one empty value, which puts its name into the map although
            // there is nothing to read.
            m_values[word].push_back("");
            continue;
        }
        // The next words are the values, unless one is another option of the command (an empty
        // variable before it left the value out).
        const auto isOption = [&](size_t at) {
            return std::any_of(known.begin(), known.end(), [&](const SOption& o) { return args[at] == o.name; });
        };
        // The length is tested first, as isOption reads args at that index. A pair option at index
        // 3 of 5 words has one word after it, and 3 + 2 >= 5 refuses it. Only options of this
        // command are turned down as values, so a value such as "-5" or an unknown "--x" is
        // accepted.
        if (i + (it->pair ? 2 : 1) >= args.size() || isOption(i + 1) || (it->pair && isOption(i + 2)))
        {
            problem = "option " + word + " of " + command + (it->pair ? " needs two values" : " needs a value");
            return false;
        }
        if (it->pair)
        {
            m_pairs[word].emplace_back(args[i + 1], args[i + 2]);
            // Steps over both values; the loop itself steps over the option.
            i += 2;
        }
        else
            m_values[word].push_back(args[++i]);
    }
    return true;
}

// Expects the command at args[0] and its sub-command at args[1], so options are read from index 2.
// The members are cleared here as well, because an unknown sub-command returns before the other
// Parse could do it.
bool CAdminCommandLine::Parse(const std::vector<std::string>& args, const std::string& command,
                              const std::vector<SSubCommand>& subs, std::string& problem)
{
    m_command = command;
    m_sub.clear();
    m_values.clear();
    m_pairs.clear();
    m_words.clear();
    // The size test inside the search keeps args[1] from being read when the command stands alone;
    // that case ends in the same message, without the word.
    const auto sub = std::find_if(subs.begin(), subs.end(),
                                  [&](const SSubCommand& s) { return args.size() >= 2 && args[1] == s.word; });
    if (sub == subs.end())
    {
        std::string words;
        for (size_t i = 0; i < subs.size(); ++i)
            words += std::string(i == 0 ? "" : i + 1 == subs.size() ? " or " : ", ") + subs[i].word;
        // The word where a sub-command goes is named, unless a sub-command of the command takes a
        // password: it may be one.
        const bool bSecret = std::any_of(subs.begin(), subs.end(), [](const SSubCommand& s) { return s.secret; });
        problem = command + " needs " + words;
        if (args.size() >= 2)
            problem += bSecret ? ", not the word given (not repeated here: it may be a password)" : ", not [" + args[1] + "]";
        return false;
    }
    m_sub = sub->word;
    // The command and sub-command together become m_command, so later messages read like
    // "archive-manager job needs ...".
    return Parse(args, 2, command + " " + m_sub, sub->options, problem, sub->takesWords, sub->secret);
}

// Changes the stored values in place, so it has to run before Get, All or Pairs hand them out. It
// goes through the values of the option even after a problem, but returns only the first problem,
// or empty text.
std::string CAdminCommandLine::DropFolderSlash(const std::string& name, EFolderValue part, bool onThisHost,
                                               const std::string& pairFirst)
{
    std::string problem;
    auto drop = [&](std::string& path, const std::string& what) {
        path = CAdminMissingPath::FolderPath(path, onThisHost);
        // A slash still there after FolderPath marks a path that is not a folder. The root "/" is
        // exempt by its length.
        if (problem.empty() && path.size() > 1 && path.back() == '/')
            problem = CAdminMissingPath::NotAFolder(what, path);
    };
    if (part == ePairValue)
    {
        const auto pairs = m_pairs.find(name);
        // The second value is a path only where the first equals pairFirst; other pairs are left
        // alone.
        if (pairs != m_pairs.end())
            for (auto& pair : pairs->second)
                if (pair.first == pairFirst)
                    drop(pair.second, pairFirst + " path");
        return problem;
    }
    const auto values = m_values.find(name);
    if (values == m_values.end())
        return problem;
    for (std::string& value : values->second)
    {
        // Split at the first "=", so the path may hold more of them: "x=/a=b/" has the path
        // "/a=b/". A value without "=" is left as it is and is no problem here.
        const size_t at = part == eAssignedValue ? value.find('=') : std::string::npos;
        if (part == eWholeValue)
            drop(value, name);
        else if (at != std::string::npos)
        {
            std::string path = value.substr(at + 1);
            drop(path, name);
            value = value.substr(0, at + 1) + path;
        }
    }
    return problem;
}

// Answers with the problem of the first value that has one; empty text also stands for an option
// that was not given.
std::string CAdminCommandLine::FileWithSlash(const std::string& name, bool toWrite) const
{
    for (const std::string& value : All(name))
    {
        const std::string problem = CAdminMissingPath::FileWithSlash(name, value, toWrite);
        if (!problem.empty())
            return problem;
    }
    return std::string();
}

// The default counts only when the option is absent: a flag or an empty value that was given
// yields empty text.
std::string CAdminCommandLine::Get(const std::string& name, const std::string& def) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? def : it->second.back();
}

// Values come in the order given. An absent option yields an empty list, so callers can loop
// without asking Has.
std::vector<std::string> CAdminCommandLine::All(const std::string& name) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? std::vector<std::string>() : it->second;
}

// Pairs are held apart from single values: Get and All do not find them.
std::vector<std::pair<std::string, std::string>> CAdminCommandLine::Pairs(const std::string& name) const
{
    const auto it = m_pairs.find(name);
    return it == m_pairs.end() ? std::vector<std::pair<std::string, std::string>>() : it->second;
}

// Collects the missing names before it answers, so that the user learns of them in one message
// instead of one at a time.
bool CAdminCommandLine::Require(const std::vector<std::string>& names, std::string& problem) const
{
    std::vector<std::string> missing;
    std::copy_if(names.begin(), names.end(), std::back_inserter(missing), [&](const std::string& n) { return !Has(n); });
    if (missing.empty())
        return true;
    problem = m_command + " needs ";
    for (size_t i = 0; i < missing.size(); ++i)
        problem += std::string(i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    return false;
}

// An absent option is a success that leaves value alone, so the caller sets its default
// beforehand. With the range 1 to 10, "0" parses but falls below min, "11" exceeds max and "05" is
// not accepted as a number; each gives the same kind of message.
bool CAdminCommandLine::GetWhole(const std::string& name, unsigned long long min, unsigned long long max,
                                 unsigned long long& value, std::string& problem, const std::string& what) const
{
    if (!Has(name))
        return true;
    const std::string text = Get(name);
    unsigned long long parsed = 0;
    if (ParseWhole(text, max, parsed) && parsed >= min)
    {
        value = parsed;
        return true;
    }
    problem = NotANumber(name + " of " + m_command + " takes " + (what.empty() ? "" : what + ", ") +
                             "a whole number from " + std::to_string(min) + " to " +
                             std::to_string(max),
                         text);
    return false;
}

// Unlike GetWhole, this treats an absent option as a problem. job is written only on success.
bool CAdminCommandLine::GetJob(const std::string& name, unsigned long long& job, std::string& problem) const
{
    if (!Has(name))
    {
        problem = m_command + " needs " + name + " <id>, the job's id";
        return false;
    }
    if (ParsePositive(Get(name), INT64_MAX, job))
        return true;
    problem = NotAJobId(name + " of " + m_command, Get(name));
    return false;
}

std::string CAdminCommandLine::NotANumber(const std::string& takes, const std::string& text)
{
    // A digit run that starts with "0" and goes on ("010", "-07", "2:010"); "0", "0x10" and "1.05"
    // have none.
    bool bLeadingZero = false;
    // In "2:010" the 0 after the colon precedes a digit and follows none, so it leads; in "100"
    // the zeros follow a digit, and in "1.05" the 0 follows a point. Writing i + 1 < size also
    // copes with empty text, where size - 1 would wrap.
    for (size_t i = 0; i + 1 < text.size() && !bLeadingZero; ++i)
        bLeadingZero = text[i] == '0' && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
                       (i == 0 || (!std::isdigit(static_cast<unsigned char>(text[i - 1])) && text[i - 1] != '.'));
    return takes + (bLeadingZero ? " without a leading zero" : "") + ", not [" + text + "]";
}

std::string CAdminCommandLine::NotAJobId(const std::string& option, const std::string& text)
{
    return option + " takes a job id, a positive number without leading zeros, not [" + text + "]";
}

std::string CAdminCommandLine::NotAnAbsolutePath(const std::string& option, const std::string& path)
{
    // $PWD stays outside the quoted path, so that the shell still replaces it when the suggestion
    // is pasted.
    return option + " needs an absolute path, not [" + path + "] (write \"$PWD\"/" + CShellWord::Quote(path) + " for one here)";
}

// Only the exact lower-case words count. An absent option is a success and leaves value as the
// caller set it.
bool CAdminCommandLine::GetTrueFalse(const std::string& name, bool& value, std::string& problem) const
{
    if (!Has(name))
        return true;
    const std::string text = Get(name);
    if (text == "true" || text == "false")
    {
        value = text == "true";
        return true;
    }
    problem = name + " of " + m_command + " takes true or false, not [" + text + "]";
    return false;
}

// Returns the exit code along with printing, so that a caller can end with "return Usage(...)".
int CAdminCommandLine::Usage(std::ostream& err, const std::string& command, const std::string& problem)
{
    err << CProgramLine::Of("skerro-admin", problem) << "\n";
    err << "Run \"skerro-admin " << command << " --help\" for its options.\n";
    return kUsage;
}

// The problem is printed as given: the caller puts the text of the cause into it with Said, and
// cause serves here only to find the advice.
int CAdminCommandLine::Fail(std::ostream& err, const std::string& problem, const CZuError& cause)
{
    err << CProgramLine::Of("skerro-admin", problem) << "\n";
    const std::string advice = Advice(cause);
    if (!advice.empty())
        err << "  what to do: " << advice << "\n";
    return kFailed;
}

std::string CAdminCommandLine::Advice(const CZuError& cause)
{
    // A file or folder refused because someone else could have changed it is mended so, whatever
    // else the cause says.
    const std::string trust = CTrustAdvice("run the command again", "run a scan of the subclient").For(cause);
    return !trust.empty() ? trust : CAgentHomeAdvice("skerro-admin", "run the command again").For(cause);
}

std::string CAdminCommandLine::Said(const CZuError& error) { return Said(CFailureCauseLines::Lines(error)); }

// Takes the lines from the outermost to the innermost cause, by value because it cuts into them.
// "cannot store [/a/b]" followed by "cannot open [/a/b]: denied" becomes "cannot store", then
// "cause: cannot open [/a/b]: denied" on a line of its own.
std::string CAdminCommandLine::Said(std::vector<std::string> lines)
{
    // "[<name>]" of an outer line that an inner line names again is said there, with its reason.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        for (size_t open = lines[i].find('['); open != std::string::npos; open = lines[i].find('[', open + 1))
        {
            const size_t close = lines[i].find(']', open);
            if (close == std::string::npos)
                break;
            const std::string name = lines[i].substr(open, close - open + 1);
            const bool bInner = std::any_of(lines.begin() + i + 1, lines.end(),
                                            [&name](const std::string& inner) { return inner.find(name) != std::string::npos; });
            if (!bInner)
                continue;
            // The space before the name goes too, or two spaces would be left in the middle of the
            // line.
            const size_t from = open > 0 && lines[i][open - 1] == ' ' ? open - 1 : open;
            lines[i].erase(from, close + 1 - from);
            // The loop searches on from open + 1, so from - 1 makes it continue where the rest of
            // the line now begins. At 0 the subtraction would wrap, as size_t has no negative
            // values.
            open = from == 0 ? 0 : from - 1;
        }
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n  cause: ") + line;
    return text;
}

// Answers kDone when the home can be used, and also when it does not exist and bMustExist is
// false. Otherwise the reason and the advice are already printed, and the caller only returns the
// code.
int CAdminCommandLine::CheckHome(std::ostream& err, bool bMustExist)
{
    // A relative SKERRO_HOME names another home in every folder the command is run from: every
    // command refuses it, in the words of the home's own check (the only refusal it answers with
    // an invalid parameter).
    const CZuError refused = CAgentHome::CheckRoot();
    if (FXErrorUtil::IsWin32(refused, FXWin32::kInvalidParameter))
        return Fail(err, Said(refused), refused);
    const CAgentHomeAdvice advice("skerro-admin", "run the command again");
    const std::string root = CAgentHome::Root();
    struct stat status;
    // A link in place of the home is refused before anything is read through it, as a write
    // refuses it: in the home's own words.
    if (::lstat(root.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && refused.IsError())
        return Fail(err, Said(refused), refused);
    if (::stat(root.c_str(), &status) != 0)
    {
        // Saved at once, as the calls that build the message may change errno.
        const int error = errno;
        if (error == ENOENT)
        {
            if (!bMustExist)
                return kDone;
            err << "skerro-admin: the agent home " << CAgentHome::Named() << " does not exist; nothing is made\n"
                << "  what to do: " << advice.Missing() << "\n";
            return kFailed;
        }
        err << "skerro-admin: the agent home " << CAgentHome::Named() << " cannot be read (" << std::strerror(error) << ")\n";
        // ENOTDIR means that a part of the path leading to the home is not a folder, which calls
        // for other advice than a lack of permission.
        const std::string todo = error == ENOTDIR ? advice.NotAFolder() : advice.ForItem(root, CAgentHomeAdvice::eRead);
        err << "  what to do: " << todo << "\n";
        return kFailed;
    }
    if (!S_ISDIR(status.st_mode))
    {
        err << "skerro-admin: the agent home " << CAgentHome::Named() << " is not a folder\n"
            << "  what to do: " << advice.NotAFolder() << "\n";
        return kFailed;
    }
    // Both rights are needed: read to list the folder, execute to reach what is in it. stat
    // succeeds without either, so this needs its own test.
    if (::access(root.c_str(), R_OK | X_OK) != 0)
    {
        err << "skerro-admin: the agent home " << CAgentHome::Named() << " cannot be read (" << std::strerror(errno) << ")\n"
            << "  what to do: " << advice.ForItem(root, CAgentHomeAdvice::eRead) << "\n";
        return kFailed;
    }
    return kDone;
}

// Builds the same cause for RemoveFile and RemoveExisting, with the file attached to its advice.
CZuError CAdminCommandLine::NotRemoved(const FXCodeLocation& location, int errnum, const std::string& file)
{
    return FXErrorUtil::ErrorErrNo(location, errnum, "cannot remove [%s]", file.c_str()).Advise(EAdvice::eItemWritten, {file});
}

// Adds the file only when the text does not hold it yet: "denied" with "/a/b" becomes "denied
// (/a/b)", while "cannot open /a/b" stays as it is.
std::string CAdminCommandLine::Naming(const std::string& text, const std::string& file)
{
    return text.find(file) == std::string::npos ? text + " (" + file + ")" : text;
}

// A file that is already gone counts as done, so the call can be repeated; RemoveExisting treats
// that case as a failure.
int CAdminCommandLine::RemoveFile(std::ostream& err, const std::string& file)
{
    if (::unlink(file.c_str()) == 0 || errno == ENOENT)
        return kDone;
    const int error = errno;
    return Fail(err, "cannot remove [" + file + "]: " + std::strerror(error), NotRemoved(FXLOC, error, file));
}

// realmset and number must be the ones parsed from app, which itself serves only for the messages.
// A record whose id is missing, malformed or 0 is a failure, and id then keeps its old value.
// pClient may be null when the client is not wanted.
int CAdminCommandLine::SubclientId(std::ostream& err, const std::string& app, uint32_t realmset, uint32_t number,
                                   unsigned long long& id, std::string* pClient)
{
    CServerFixtures::RecordPtr subclient = CServerFixtures::FindSubclient(realmset, number);
    if (!subclient)
        return NoSubclient(err, app);
    if (!ParsePositive(subclient->get<std::string>("id", ""), UINT64_MAX, id))
        return Fail(err, "subclient " + app + " has no id");
    if (pClient)
        *pClient = subclient->get<std::string>("client", "");
    return kDone;
}

int CAdminCommandLine::NoSubclient(std::ostream& err, const std::string& app)
{
    // A missing or unreadable home would also leave the subclient unfound, so that reason is
    // reported first. Either way the answer is not kDone.
    if (int r = CheckHome(err, true))
        return r;
    return Fail(err, "no subclient " + app + "; skerro-admin list shows them");
}

int CAdminCommandLine::RemoveExisting(std::ostream& out, std::ostream& err, const std::string& file, const std::string& what,
                                      const std::string& absent)
{
    if (::unlink(file.c_str()) == 0)
    {
        out << what << " removed\n";
        return kDone;
    }
    const int error = errno;
    // The caller's own text explains the absence, so no system error is added to it.
    if (error == ENOENT)
        return Fail(err, absent);
    return Fail(err, "cannot remove [" + file + "]: " + std::strerror(error), NotRemoved(FXLOC, error, file));
}

bool CAdminCommandLine::IsPlainText(const std::string& text)
{
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative and pass for control characters. Tabs and line breaks are refused, and so is empty
    // text.
    return !text.empty() &&
           std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Empty text means the value is acceptable. An empty value gets its own message, as "not []" would
// say little.
std::string CAdminCommandLine::NotPlainText(const std::string& option, const std::string& takes, const std::string& text)
{
    if (IsPlainText(text))
        return std::string();
    if (text.empty())
        return option + " is empty: it takes " + takes + " without control characters";
    return option + " takes " + takes + " without control characters, not [" + text + "]";
}

// The first "=" splits: "a=b=c" gives "a" and "b=c", and "=x" succeeds with an empty name, which
// the caller has to judge. Without "=" both outputs stay unchanged.
bool CAdminCommandLine::SplitAssignment(const std::string& text, std::string& name, std::string& value)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

// The caller keeps the set across calls; a name is remembered by the very call that accepts it.
bool CAdminCommandLine::GivenOnce(std::set<std::string>& given, const std::string& what, const std::string& name,
                                  std::string& problem)
{
    if (given.insert(name).second)
        return true;
    problem = what + " [" + name + "] is given twice";
    return false;
}

bool CAdminCommandLine::ParseWhole(const std::string& text, unsigned long long max, unsigned long long& value)
{
    // strtoull would accept leading spaces and signs, so only digits are let through to it. The
    // largest 64-bit value, 18446744073709551615, has 20 digits, hence the length limit.
    if (text.empty() || text.size() > 20 || (text[0] == '0' && text.size() > 1) ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // strtoull sets errno on overflow but does not reset it on success, so an old error would look
    // like a failure. Twenty nines pass the length test and are caught this way.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed > max)
        return false;
    value = parsed;
    return true;
}

// Parses into a local first, so that a refused "0" does not reach value.
bool CAdminCommandLine::ParsePositive(const std::string& text, unsigned long long max, unsigned long long& value)
{
    unsigned long long parsed = 0;
    if (!ParseWhole(text, max, parsed) || parsed == 0)
        return false;
    value = parsed;
    return true;
}

bool CAdminCommandLine::ParseSigned(const std::string& text, long long min, long long max, long long& value)
{
    if (!text.empty() && text[0] == '-')
    {
        // The magnitude of min, which -min would overflow for LLONG_MIN.
        unsigned long long magnitude = 0;
        // For min = -5 this is -(-4) + 1 = 5; for LLONG_MIN it is LLONG_MAX + 1, which fits once
        // unsigned. "-0" is refused, since the magnitude has to be positive.
        if (min >= 0 || !ParsePositive(text.substr(1), static_cast<unsigned long long>(-(min + 1)) + 1, magnitude))
            return false;
        // Subtracts 1 before the cast and again after the sign change, so that a magnitude of 2^63
        // reaches LLONG_MIN without overflow; 5 gives -4 - 1 = -5.
        const long long parsed = -static_cast<long long>(magnitude - 1) - 1;
        // The upper limit may be negative as well: in the range -10 to -5, "-3" has an allowed
        // magnitude but is too large.
        if (parsed > max)
            return false;
        value = parsed;
        return true;
    }
    unsigned long long parsed = 0;
    // A negative max is ruled out before the cast, which would turn it into a huge limit. parsed
    // is at most max by then, so casting it back loses nothing.
    if (max < 0 || !ParseWhole(text, static_cast<unsigned long long>(max), parsed) || static_cast<long long>(parsed) < min)
        return false;
    value = static_cast<long long>(parsed);
    return true;
}

bool CAdminCommandLine::ParseApp(const std::string& option, const std::string& text, uint32_t& realmset, uint32_t& number,
                                 std::string& problem)
{
    const size_t colon = text.find(':');
    unsigned long long parsedRealmset = 0, parsedNumber = 0;
    // The first colon splits: "2:17" gives realmset 2 and number 17, while "2:17:3" leaves "17:3",
    // which is no number. Either part may be 0, and both outputs are written only when both parts
    // are right.
    if (colon == std::string::npos || !ParseWhole(text.substr(0, colon), UINT32_MAX, parsedRealmset) ||
        !ParseWhole(text.substr(colon + 1), UINT32_MAX, parsedNumber))
    {
        problem = NotANumber(option + " needs <realmset>:<number>, for example 2:17", text);
        return false;
    }
    realmset = static_cast<uint32_t>(parsedRealmset);
    number = static_cast<uint32_t>(parsedNumber);
    return true;
}
