/*
 * Decides whether a key and its text value are acceptable for a subclient, a client or the server,
 * and words the refusal when they are not. Each table pairs a key with a kind of value; Check
 * finds the key, IsValid tests the text against the kind, and KindText says in the message what
 * that kind takes. Scripted failures and list entries follow rules of their own instead of a
 * table. The checks return true and leave the problem text untouched on success, or return false
 * and fill it. The tables are constant and nothing is kept between calls, so the checks can run in
 * any order.
 */
#include "Platform/Config/CServerAdminValues.h"

#include "Platform/Content/CacheDBMgr.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "Platform/Config/CAdminCommandLine.h"
#include "Platform/Config/CConfigEntity.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/ScanEngine/CFilterTerm.h"

namespace
{
// Kinds of values, as the configuration queries read them (CConfigEntity).
enum EValueKind
{
    // The spellings accepted are those of CConfigEntity::ParseBoolText, so the list in KindText
    // has to follow that parser.
    eYesNo,
    // The one kind group that admits a minus sign: -1 passes here but is refused for the unsigned
    // kinds and for eCount32.
    eInt32,
    eUInt32,
    eUInt64,
    // May be empty; only an embedded NUL is refused.
    eText,
    eHostName,  // a name the proxy client and the fixtures take (CServerFixtures::IsValidName)
    eClientId,  // as client add --id takes it (CServerAdminValues::kClientIdTakes)
    eCount32,   // a 32-bit number a job compares with known ones, none of them negative
    eFolder     // an absolute path (an empty one would be read as the folder itself, not as its default)
};

// One row of a table: a key and the kind its value must have. A new key needs only a row; a new
// kind also needs a case in both KindText and IsValid.
struct SKey
{
    // Compared whole and case-sensitively, so "datastreams" does not match "dataStreams".
    const char* name;
    EValueKind kind;
};

// Row order does not affect the lookup, but it is the order in which the keys are listed when an
// unknown one is refused. These names carry no "options." prefix; CheckSubclientValue strips it
// before looking here.
const SKey kSubclientOptions[] = {
    {"aclCollection", eYesNo},          {"aclOnlyBackup", eYesNo},
    {"appleDouble", eYesNo},            {"archiverRetentionDays", eInt32},
    {"archiveUseNativeSnap", eYesNo},   {"backupAfter", eYesNo},
    {"backupAfterDate", eUInt64},       {"backupConfigNodesXml", eText},
    {"backupOnlyArchivingFiles", eYesNo}, {"blockLevelBackup", eUInt64},
    {"clusterType", eInt32},            {"dataAccessNodesXml", eText},
    {"dataStreams", eInt32},            {"ddbBackup", eYesNo},
    {"defaultSubclient", eYesNo},       {"deleteFilesWithoutBackup", eYesNo},
    {"diskCleanupAccessedDays", eUInt64}, {"diskCleanupEntityMatch", eText},
    {"diskCleanupFileTypes", eText},    {"diskCleanupHighPercent", eUInt32},
    {"diskCleanupLowPercent", eUInt32}, {"diskCleanupMaxFileSizeKB", eUInt64},
    {"diskCleanupMinFileSizeKB", eUInt64}, {"diskCleanupModifiedDays", eUInt64},
    {"diskCleanupPatternMatch", eText}, {"diskCleanupRuleFlags", eUInt64},
    {"extentBackup", eYesNo},           {"extentBackupFileSize", eUInt64},
    {"extentBackupSlabs", eText},       {"folderLevelMultiThreading", eYesNo},
    {"folderLevelThreadCount", eInt32}, {"followSymLinks", eYesNo},
    {"gpfsSnapshot", eYesNo},           {"honorArchiverRetention", eYesNo},
    {"indexingV2", eYesNo},             {"lastBackupStartTime", eInt32},
    {"loadErrCode", eInt32},            {"maxStreams", eUInt32},
    {"multipleReadersPerDisk", eYesNo}, {"nasShareMountOptions", eText},
    {"onDemand", eYesNo},               {"preserveAccessTimes", eYesNo},
    {"snapEngine", eUInt64},            {"stubPruning", eInt32},
    {"stubPruningRetentionDays", eUInt64}, {"synthFullJobId", eUInt64},
    {"trueUp", eYesNo},                 {"trueUpDays", eInt32},
    {"trueUpJobs", eInt32},             {"unixCtime", eYesNo},
    {"unixMtime", eYesNo},              {"useArchiveBit", eYesNo},
    {"useDCforBackup", eYesNo},
    {"databaseDataStreams", eUInt32},
    {"systemRecovery", eYesNo},         {"systemRecoveryContent", eText},
    {"vtlBackup", eYesNo},              {"ibmiBackupAsObjects", eYesNo},
    {"storagePolicyId", eUInt64},       {"openvmsBackupDate", eYesNo},
};

// Subclient values other than options and lists ("realmset" and "appNumber" name the file).
const SKey kSubclientValues[] = {
    {"name", eText},
    {"appType", eUInt32},
    {"client", eText},
    {"guid", eText},
    {"instance.id", eUInt64},
    {"instance.name", eText},
    {"backupSet.id", eUInt64},
    {"backupSet.name", eText},
    {"backupSet.fileSystem", eYesNo},
    {"backupSet.dedicated", eYesNo},
    {"backupSet.onDemand", eYesNo},
    {"backupSet.guid", eText},
    {"backupSet.archivingEnabled", eYesNo},
};

// The "properties." prefix is part of the key here and is matched as written, unlike "options."
// for subclients.
const SKey kClientValues[] = {
    {"id", eClientId},
    {"realmset", eUInt32},
    {"hostName", eHostName},
    {"personalWorkstation", eYesNo},
    {"tidemarch", eYesNo},
    {"baseVersion", eText},
    {"properties.openVMSProxyClientId", eInt32},
    {"properties.nutanixArrayId", eUInt32},
    {"properties.userCentric", eYesNo},
    {"properties.baseInstallFolder", eText},
    {"operatingSystemId", eCount32},
    {"jobResultDirectory", eFolder},
    {"properties.openVMSUserName", eText},
    {"properties.openVMSUserPassword", eText},
};

const SKey kServerValues[] = {
    {"name", eText},
    {"hostName", eText},
    {"modifiedFileListResponse", eText},
};

// Completes the sentence "<key> takes ...". The ranges are written out by hand, so a limit changed
// in IsValid must be changed here too.
const char* KindText(EValueKind kind)
{
    switch (kind)
    {
    case eYesNo:
        return "a yes/no value (true/false, yes/no, y/n, on/off, 1/0)";
    case eInt32:
        return "a number from -2147483648 to 2147483647 (decimal, or hexadecimal with 0x)";
    case eUInt32:
        return "a number from 0 to 4294967295 (decimal, or hexadecimal with 0x)";
    case eUInt64:
        return "a number from 0 to 18446744073709551615 (decimal, or hexadecimal with 0x)";
    case eText:
        return "a text";
    case eHostName:
        return "a host name (not empty, not \".\" or \"..\", no \"/\" or line break, at most 200 characters)";
    case eClientId:
        return CServerAdminValues::kClientIdTakes;
    case eCount32:
        return "a number from 0 to 2147483647 (decimal, or hexadecimal with 0x)";
    case eFolder:
        return "an absolute path (starting with /)";
    }
    // Reached only by a kind without a case above; IsValid refuses every value of such a kind.
    return "a value";
}

// A number as the queries read it: optional sign, decimal or 0x hexadecimal; a leading zero is
// taken as decimal here so that "010" is not read as 8 by one reader and 10 by another.
bool ParseNumber(const std::string& text, bool allowNegative, long long low, unsigned long long high)
{
    // The empty text has to go first, because the sign test below reads the first character.
    if (text.empty())
        return false;
    const bool negative = text[0] == '-';
    if (negative && !allowNegative)
        return false;
    const std::string digits = negative ? text.substr(1) : text;
    // strtoull would itself skip leading blanks and take a sign. Requiring a digit first refuses "
    // 5", "+5" and "--5".
    if (digits.empty() || digits[0] < '0' || digits[0] > '9')
        return false;
    // Needs at least one character after the prefix. A bare "0x" therefore counts as decimal and
    // falls to the leading-zero test below, while "0xg" gets through to strtoull, which stops at
    // the "x" and is refused there.
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (!hex && digits.size() > 1 && digits[0] == '0')
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an older error would otherwise
    // refuse a good number.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    // ERANGE catches numbers beyond 64 bits; the end pointer catches trailing characters, as in
    // "12k".
    if (errno != 0 || *end != '\0')
        return false;
    // Compares magnitudes, since the sign was cut off. Adding 1 before negating avoids overflow
    // even for the lowest long long. For a low of -2147483648 the sum gives 2147483647, then
    // 2147483648, so "-2147483648" passes and "-2147483649" does not.
    if (negative)
        return magnitude <= (unsigned long long)(-(low + 1)) + 1;
    return magnitude <= high;
}

bool IsValid(EValueKind kind, const std::string& value)
{
    switch (kind)
    {
    case eYesNo:
    {
        // Only whether the text parses matters; the parsed value is dropped, as is the id further
        // down.
        bool parsed = false;
        return CConfigEntity::ParseBoolText(value, parsed);
    }
    case eInt32:
        return ParseNumber(value, true, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case eUInt32:
        return ParseNumber(value, false, 0, std::numeric_limits<uint32_t>::max());
    case eUInt64:
        return ParseNumber(value, false, 0, std::numeric_limits<uint64_t>::max());
    case eText:
        return value.find('\0') == std::string::npos;
    case eHostName:
        return CServerFixtures::IsValidName(value);
    case eClientId:
    {
        unsigned long long id = 0;
        return CServerAdminValues::ParseClientId(value, id);
    }
    case eCount32:
        // Stops at the signed maximum although no sign is allowed: 3000000000 passes as eUInt32
        // but not here.
        return ParseNumber(value, false, 0, std::numeric_limits<int32_t>::max());
    case eFolder:
        // The explicit length 3 keeps the NUL in the set of refused characters; without it the
        // string would end after "\r".
        return !value.empty() && value[0] == '/' && value.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
    }
    return false;
}

// The table size is deduced from the array, so rows can be added without updating a count. When
// `option` is given it replaces "<what> <key>" at the start of a bad-value message, so the user
// sees the option typed; the unknown-key message ignores it.
template <size_t N>
bool Check(const SKey (&keys)[N], const char* what, const std::string& key, const std::string& value,
           std::string& problem, const std::string& option = std::string())
{
    for (const SKey& k : keys)
    {
        if (key != k.name)
            continue;
        if (IsValid(k.kind, value))
            return true;
        const std::string takes = (option.empty() ? std::string(what) + " " + key : option) + " takes " + KindText(k.kind);
        // Kinds that are not numbers quote the refused value here; numeric kinds, the client id
        // included, leave the wording to NotANumber.
        problem = k.kind == eText || k.kind == eHostName || k.kind == eYesNo || k.kind == eFolder ? takes + ", not [" + value + "]"
                                                                            : CAdminCommandLine::NotANumber(takes, value);
        return false;
    }
    // CheckSubclientValue recognises this case by the leading "unknown ", so the two must change
    // together.
    problem = "unknown " + std::string(what) + " [" + key + "]; known:";
    for (const SKey& k : keys)
        problem += std::string(" ") + k.name;
    return false;
}
}  // namespace

const char* const CServerAdminValues::kClientIdTakes = "a whole number from 1 to 18446744073709551615";

bool CServerAdminValues::ParseClientId(const std::string& text, unsigned long long& id)
{
    // Must accept the same range that kClientIdTakes states, as that text is shown when this
    // refuses.
    return CAdminCommandLine::ParsePositive(text, UINT64_MAX, id);
}

bool CServerAdminValues::CheckSubclientOption(const std::string& key, const std::string& value, std::string& problem)
{
    return Check(kSubclientOptions, "subclient option", key, value, problem);
}

bool CServerAdminValues::CheckSubclientValue(const std::string& key, const std::string& value, std::string& problem)
{
    const std::string prefix = "options.";
    // "options.dataStreams" is looked up as "dataStreams" among the options, and a refusal then
    // lists the options rather than the other subclient values.
    if (key.compare(0, prefix.size(), prefix) == 0)
        return CheckSubclientOption(key.substr(prefix.size()), value, problem);
    if (Check(kSubclientValues, "subclient value", key, value, problem))
        return true;
    // Tells an unknown key from a known key with a bad value, whose message starts with "subclient
    // value". Only the first gets the hint that option keys exist too.
    if (problem.compare(0, 8, "unknown ") == 0)
        problem += " options.<option>";
    return false;
}

bool CServerAdminValues::CheckClientValue(const std::string& key, const std::string& value, std::string& problem,
                                          const std::string& option)
{
    return Check(kClientValues, "client value", key, value, problem, option);
}

bool CServerAdminValues::CheckServerValue(const std::string& key, const std::string& value, std::string& problem)
{
    return Check(kServerValues, "server value", key, value, problem);
}

bool CServerAdminValues::CheckFailure(const std::string& query, const std::string& status, std::string& problem)
{
    // An empty name has to be refused here, because the loop would not run for it.
    bool nameOk = !query.empty();
    for (char c : query)
        nameOk = nameOk && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    if (!nameOk)
    {
        problem = "a query name is a method name of letters, digits and _ (getAppType, load, GetServerName, ...), not [" +
                  query + "]";
        return false;
    }
    // Negative statuses are allowed, and 0 passes as well because it removes a failure.
    if (!ParseNumber(status, true, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()))
    {
        problem = CAdminCommandLine::NotANumber(
            "the status of a scripted failure is a number (the status the query answers; 0 removes the failure)", status);
        return false;
    }
    return true;
}

bool CServerAdminValues::CheckListEntry(const std::string& list, const std::string& entry, std::string& problem)
{
    // Any other list name is treated as a filter list; the name itself is not checked here.
    if (list == "content")
    {
        // The cache database is named by its moniker; its paths come with the snapshot job.
        if ((!entry.empty() && entry[0] == '/') || CacheDBMgr::IsCacheDBMoniker(entry))
            return true;
        problem = "content takes absolute paths (starting with /) or " + std::string(CacheDBMgr::kMoniker) + ", not [" +
                  entry + "]";
        return false;
    }
    CFilterTerm term;
    CZuError error = term.LoadRaw(entry);
    // The empty entry is refused whatever LoadRaw makes of it.
    if (entry.empty() || error.IsError())
    {
        // An empty entry is said so once; the cause the term gives says the same again.
        problem = list + " takes paths or patterns (? * ** [set], \\ escapes the next character), not " +
                  (entry.empty() ? std::string("an empty entry") : "[" + entry + "]");
        if (error.IsError() && !entry.empty())
            problem += ": " + CAdminCommandLine::Said(error);
        return false;
    }
    return true;
}

const char* const CServerAdminValues::kHidden = "<hidden>";

// Looks only at the part after the last dot: "properties.openVMSUserPassword" is judged by
// "openVMSUserPassword" and is secret, while "properties.openVMSUserName" is not. A new secret key
// must contain "Password" or "password" in that part to be hidden.
bool CServerAdminValues::IsSecret(const std::string& key)
{
    const size_t dot = key.rfind('.');
    const std::string last = dot == std::string::npos ? key : key.substr(dot + 1);
    return last.find("Password") != std::string::npos || last.find("password") != std::string::npos;
}

std::string CServerAdminValues::Shown(const std::string& key, const std::string& value)
{
    // Even an empty secret is shown as hidden, so the output does not tell whether one is set.
    return IsSecret(key) ? kHidden : value;
}
