/*
 * Turns the disk-cleanup settings of one subclient into keys of the configuration bag m_bag.
 * LoadConfiguration drives the load: the base class goes first, then the rules are collected in a
 * local SRules, which the helpers fill, convert and in one place correct before the results are
 * written. The rule flags are read ahead of the other rules, because a subclient with all rules
 * disabled ends the load early and with success. A rule query that fails ends the load with an
 * error naming that query, while a failure to get the mount options or the GUID is only logged.
 * Order matters: DisableStubPruning must be known before ReadRules, and the summary is logged
 * after the rules have their final values.
 */
#include "Scan/Brindle/CScannerOptionsBrindle.h"

#include <functional>
#include <limits>
#include <list>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/App_ExecuteSP.h"
#include "Platform/Config/App_HonorArchiverRetentionDays.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/Brindle/CStubFilterRules.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kSection = "FileSystemAgent";
const uint64_t kSynthFullBackupLevel = 64;

// A rule the subclient could not give: the load fails with the query's name.
CZuError RuleNotRead(const FXCodeLocation& location, const char* query, int status)
{
    return FXErrorUtil::ErrorWin32(location, FXWin32::kFunctionFailed, "%s failed, error=%d. The disk-cleanup rules cannot be loaded",
                                   query, status);
}

// The low 32 bits of a day count, or the largest 32-bit count when it does not fit: a count cut
// to its low bits could fall to 0 and make every file (or stub) old enough.
uint32_t DaysAs32(uint64_t days, const char* what)
{
    // The largest count itself still passes: 4294967295 is returned as it is, while 4294967296,
    // whose low 32 bits are 0, comes back as 4294967295 with a log line.
    if (days <= std::numeric_limits<uint32_t>::max())
        return uint32_t(days);
    LOG(-1, "%s [%llu] does not fit 32 bits, %u days are used", what, (unsigned long long)days,
        std::numeric_limits<uint32_t>::max());
    return std::numeric_limits<uint32_t>::max();
}

// KB in bytes; the largest count when it does not fit (a wrapped minimum would let small files
// through).
uint64_t KilobytesAsBytes(uint64_t kilobytes, const char* what)
{
    // The limit is divided rather than the input multiplied, since the product itself could wrap.
    // The largest value that passes is 18014398509481983 KB; one more times 1024 is 2^64, which
    // would wrap to 0.
    if (kilobytes <= std::numeric_limits<uint64_t>::max() / 1024)
        return kilobytes * 1024;
    LOG(-1, "%s [%llu KB] does not fit 64 bits in bytes, the largest size is used", what,
        (unsigned long long)kilobytes);
    return std::numeric_limits<uint64_t>::max();
}

const char* YesNo(bool value) { return value ? "YES" : "NO"; }

// Rule values of the summary as they have always been printed, or "not set".
std::string DaysText(const std::optional<uint64_t>& days)
{
    return days ? std::to_string((unsigned long)*days) : std::string("not set");
}
std::string SizeText(const std::optional<uint64_t>& bytes)
{
    return bytes ? std::to_string((long)*bytes) + "B" : std::string("not set");
}
}  // namespace

CScannerOptionsBrindle::CScannerOptionsBrindle() {}

CScannerOptionsBrindle::~CScannerOptionsBrindle() {}

// Success does not mean that rules were loaded: with all rules disabled the method also succeeds,
// having set idRulesDisabled. On an error the bag may already hold some keys, since they are
// written as the load goes along.
CZuError CScannerOptionsBrindle::LoadConfiguration(const std::string& appIdText)
{
    // The base class loads first so that the values written below have the last word, as
    // idFollowSymLink does at the end.
    CZuError error = CScannerOptions::LoadConfiguration(appIdText);
    if (error.IsError())
        return error.Push(FXLOC);

    // Held until the method returns, because subclient is a plain pointer obtained from it and is
    // not released here.
    ApplicationIdPtr appId;
    error = CreateApplicationId(appIdText, appId);
    if (error.IsError())
        return error.Push(FXLOC);
    Subclient* subclient = appId->getSubclient();
    if (!subclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to get Subclient Conf Object");

    idDisableSkipOverlapContent.Write(*m_bag, true);

    SRules rules;
    // The getters return 0 for success, so a nonzero status enters the branch and goes into the
    // error text.
    if (int status = subclient->getDiskCleanupRuleFlags(rules.flags))
        return RuleNotRead(FXLOC, "getDiskCleanupRuleFlags", status);
    if (rules.flags & kRuleAllRulesDisabled)
    {
        LOG(0, "All Disk Cleanup rules are disabled");
        // On this path the method writes neither idDiskCleanupEnabled nor any rule key, and the
        // remaining getters are not called.
        idRulesDisabled.Write(*m_bag, true);
        return CZuError::Success();
    }
    idDiskCleanupEnabled.Write(*m_bag, true);

    // The agent's protecting patterns are read now, so that a value that cannot be read stops the
    // job before anything is selected.
    error = CStubFilterRules::CheckAgentSettings();
    if (error.IsError())
        return error.Push(FXLOC, "The stub filters cannot be built; no file is selected");

    std::string mountOptions;
    // A failure here does not stop the load: the key is still written, with whatever the string
    // holds.
    if (subclient->getNASShareMountOptions(mountOptions) != 0)
        LOG(0, "getFileShareAutoMountOptions() failed, no mount options will be used.");
    idFileShareAutoMountOptions.Write(*m_bag, mountOptions);

    QDPlatformInfo settings;
    // The result of getNumber is ignored, so this initial 0 stands for a setting that was not read
    // and leaves stub pruning on. Any nonzero value turns it off.
    uint64_t ullDisableStubPruning = 0;
    settings.getNumber(kSection, "DisableStubPruning", ullDisableStubPruning);
    const bool bPruningDisabled = ullDisableStubPruning != 0;
    if (bPruningDisabled)
        LOG(0, "Stub pruning disabled via registry key");

    // Needs bPruningDisabled already decided, because it skips the two stub-pruning queries when
    // that is true; a failure of those queries then cannot stop the job.
    error = ReadRules(*subclient, bPruningDisabled, rules);
    if (error.IsError())
        return error.Push(FXLOC);
    const bool bContentAware = !rules.patternMatch.empty() || !rules.entityMatch.empty();

    // The three checks only warn. With low 90 and high 80, for example, the last one logs and both
    // values still go into the bag unchanged.
    if (rules.highPercent > 100)
        LOG(-1, "High Percent Disk Space [%u] is above 100; it is used as given", rules.highPercent);
    if (rules.lowPercent > 100)
        LOG(-1, "Low Percent Disk Space [%u] is above 100; it is used as given", rules.lowPercent);
    if (rules.lowPercent > rules.highPercent)
        LOG(-1, "Low Percent Disk Space [%u] is above High Percent Disk Space [%u]; both are used as given",
            rules.lowPercent, rules.highPercent);

    idHighPercentDiskSpace.Write(*m_bag, rules.highPercent);
    idLowPercentDiskSpace.Write(*m_bag, rules.lowPercent);
    // Filled by WriteAgeAndSizeRules and kept for LogSummary, so the summary shows the bounds in
    // force and not the configured KB values.
    std::optional<uint64_t> minSizeBytes;
    std::optional<uint64_t> maxSizeBytes;
    WriteAgeAndSizeRules(rules, minSizeBytes, maxSizeBytes);
    idHonorArchiveRetention.Write(*m_bag, rules.honorRetention);
    idDisableStubPruning.Write(*m_bag, bPruningDisabled);
    idContentAwareArchiving.Write(*m_bag, bContentAware);

    error = LoadExtensions(*subclient, rules);
    if (error.IsError())
        return error.Push(FXLOC);

    // Starts from the subclient's retention rule and can only go from true to false below. With
    // stub pruning disabled it is not examined further, and the key takes honorRetention as it is.
    bool bValidityPruning = rules.honorRetention;
    if (!bPruningDisabled)
    {
        // A retention of 0 days would prune every stub at once: a setting no one means.
        if (rules.pruningOption != 0 && rules.retentionDays == 0)
        {
            LOG(-1, "Stub pruning option [%d] with a retention of 0 days would prune every stub; stub pruning is "
                    "turned off",
                rules.pruningOption);
            // Changed in rules and not just in the written key, so that LogSummary reports pruning
            // as disabled too. Option 2 with 0 days, for example, is written as option 0.
            rules.pruningOption = 0;
        }
        idStubPruningOptions.Write(*m_bag, uint32_t(rules.pruningOption));
        idStubPruningRetentionTime.Write(*m_bag, DaysAs32(rules.retentionDays, "Stub pruning retention days"));
        // Asked only when the answer can change something, since it runs a stored procedure and
        // can do no more than turn validity pruning off.
        if (bValidityPruning)
        {
            error = DecideValidityPruning(*subclient, bValidityPruning);
            if (error.IsError())
                return error.Push(FXLOC);
        }
    }
    idHonorArchiveRetentionStubPruning.Write(*m_bag, bValidityPruning);
    idArchiveAndDelete.Write(*m_bag, (rules.flags & kRuleArchiveAndDelete) != 0);

    subclient = appId->getSubclient();
    if (!subclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to get Subclient Object");
    bool bBackupOnly = false;
    if (int status = subclient->getBackupOnlyArchivingFiles(bBackupOnly))
        return RuleNotRead(FXLOC, "getBackupOnlyArchivingFiles", status);
    idBackupOnlyArchive.Write(*m_bag, bBackupOnly);

    // The maximum is passed before the minimum here, the reverse of WriteAgeAndSizeRules. Both
    // have the same type, so the compiler would not notice a swap.
    LogSummary(rules, maxSizeBytes, minSizeBytes, bBackupOnly);

    std::string guid;
    // A missing GUID is not fatal; the key is then left unwritten.
    if (subclient->getGUIDStr(guid) == 0)
        idAppIdGUID.Write(*m_bag, guid);
    else
        LOG(-1, "Could not get App GUID for AppIDString[=%s]", appIdText.c_str());

    LoadAgentSettings(*appId);

    // The archive-and-delete job follows links where the backup of the subclient does.
    idBackupFollowsSymLink.Write(*m_bag, idFollowSymLink.ReadOr(*m_bag, false));
    LOG(0, "Follow symlink is disabled");
    // Must stay after the copy into idBackupFollowsSymLink. If the base class loaded true, the bag
    // ends with idBackupFollowsSymLink true and idFollowSymLink false; in the other order both
    // would be false and the backup's choice would be lost.
    idFollowSymLink.Write(*m_bag, false);
    return CZuError::Success();
}

// Converts the size rules to bytes, hands them back through the two optionals, and writes the age
// and size keys. An optional that is still empty on return means the rule is not set.
void CScannerOptionsBrindle::WriteAgeAndSizeRules(const SRules& rules, std::optional<uint64_t>& minSizeBytes,
                                                  std::optional<uint64_t>& maxSizeBytes)
{
    // The bounds are compared with each other below in KB, before conversion, so two huge values
    // that both end at the largest byte count are still told apart.
    if (rules.minSizeKB)
        minSizeBytes = KilobytesAsBytes(*rules.minSizeKB, "Min File Size");
    // A maximum at or below the minimum means no upper bound, as the server's rules have always
    // been read; it is said, since files above the configured maximum are then taken too.
    if (rules.maxSizeKB && *rules.maxSizeKB != 0 && *rules.maxSizeKB <= rules.minSizeKB.value_or(0))
    {
        // Reached with minimum 100 and maximum 50, and also with both at 100. With no minimum set,
        // 0 is compared, so any nonzero maximum is above it and is kept.
        LOG(-1, "Max File Size [%llu KB] is not above Min File Size [%llu KB]: no upper size bound is used",
            (unsigned long long)*rules.maxSizeKB, (unsigned long long)rules.minSizeKB.value_or(0));
        // Zero is the stored form of "no upper bound". A configured maximum of 0 gets the same
        // value from the branch below, without the warning.
        maxSizeBytes = 0;
    }
    else if (rules.maxSizeKB)
        maxSizeBytes = KilobytesAsBytes(*rules.maxSizeKB, "Max File Size");

    // A rule that is not set is not written: its readers take the missing key for "not set".
    if (rules.daysAccessed)
        idBrindleNumDaysAccessed.Write(*m_bag, DaysAs32(*rules.daysAccessed, "Accessed Since Days"));
    else
        LOG(0, "Accessed Since Days is not set: the disk-cleanup rules select no file");
    if (rules.daysModified)
        idNumDaysModified.Write(*m_bag, DaysAs32(*rules.daysModified, "Modified Since Days"));
    else
        LOG(0, "Modified Since Days is not set: the disk-cleanup rules select no file");
    if (minSizeBytes)
        idMinFileSize.Write(*m_bag, *minSizeBytes);
    // Tests whether a value is present, not whether it is nonzero, so the 0 chosen above for "no
    // upper bound" is written as well.
    if (maxSizeBytes)
        idMaxFileSize.Write(*m_bag, *maxSizeBytes);
}

// Runs the queries from a table, so each one shares the same error handling and is reported by its
// name. On failure rules may be partly filled; the caller gives up the load and does not use them.
CZuError CScannerOptionsBrindle::ReadRules(Subclient& subclient, bool bPruningDisabled, SRules& rules)
{
    // An age or size rule may be not set; any other failure of its getter fails the load.
    auto optionalRule = [&subclient](int (Subclient::*get)(uint64_t&) const, std::optional<uint64_t>& value) {
        // Read into a local first, so the optional gets a value only when the getter succeeds.
        uint64_t read = 0;
        const int status = (subclient.*get)(read);
        if (status == 0)
            value = read;
        // Not found is turned into 0, which the loop takes for success; the optional stays empty
        // and carries the meaning "not set".
        return status == int(FXWin32::kNotFound) ? 0 : status;
    };
    // The entries capture subclient, rules and optionalRule by reference, so the table must not
    // outlive this call. A new rule needs just one more entry, with optionalRule if it may be
    // unset.
    const struct
    {
        const char* query;
        std::function<int()> get;
    } getters[] = {
        {"getDiskCleanupHighPercent", [&] { return subclient.getDiskCleanupHighPercent(rules.highPercent); }},
        {"getDiskCleanupLowPercent", [&] { return subclient.getDiskCleanupLowPercent(rules.lowPercent); }},
        {"getDiskCleanupAccessedDays",
         [&] { return optionalRule(&Subclient::getDiskCleanupAccessedDays, rules.daysAccessed); }},
        {"getDiskCleanupModifiedDays",
         [&] { return optionalRule(&Subclient::getDiskCleanupModifiedDays, rules.daysModified); }},
        {"getDiskCleanupMinFileSize", [&] { return optionalRule(&Subclient::getDiskCleanupMinFileSize, rules.minSizeKB); }},
        {"getDiskCleanupMaxFileSize", [&] { return optionalRule(&Subclient::getDiskCleanupMaxFileSize, rules.maxSizeKB); }},
        {"isHonorArchiverAgentRetention", [&] { return subclient.isHonorArchiverAgentRetention(rules.honorRetention); }},
        {"getStubPruningOptions",
         [&] { return bPruningDisabled ? 0 : subclient.getStubPruningOptions(rules.pruningOption); }},
        {"getStubPruningRetentionDays",
         [&] { return bPruningDisabled ? 0 : subclient.getStubPruningRetentionDays(rules.retentionDays); }},
        {"getDiskCleanupPatternMatch", [&] { return subclient.getDiskCleanupPatternMatch(rules.patternMatch); }},
        {"getDiskCleanupEntityMatch", [&] { return subclient.getDiskCleanupEntityMatch(rules.entityMatch); }},
    };
    // Runs in table order and stops at the first failure, so later queries are not made.
    for (const auto& getter : getters)
    {
        if (int status = getter.get())
            return RuleNotRead(FXLOC, getter.query, status);
    }
    return CZuError::Success();
}

// The subclient's own file types take precedence; the agent setting is consulted only when that
// list is empty.
CZuError CScannerOptionsBrindle::LoadExtensions(Subclient& subclient, SRules& rules)
{
    std::list<std::string> types;
    if (int status = subclient.getExpandedDiskCleanupFileTypes(types))
        return RuleNotRead(FXLOC, "getExpandedDiskCleanupFileTypes", status);
    std::string extensions;
    if (types.empty())
    {
        QDPlatformInfo settings;
        if (settings.getString(kSection, "sExtensionsForArchiving", extensions) && !extensions.empty())
            LOG(0, "Using '%s' from registry for Extension rules", extensions.c_str());
    }
    else
    {
        LOG(2, "%ld extensions set as disk cleanup rules", (long)types.size());
        for (const std::string& type : types)
            extensions += type + ",";
        // Drops the comma left by the last type: "doc" and "pdf" give "doc,pdf," and then
        // "doc,pdf". The string cannot be empty here, since the list has at least one entry and
        // each adds a comma.
        extensions.pop_back();
    }
    // Written on both paths, also as an empty string when neither source names an extension. The
    // copy in rules is for LogSummary, which then prints "None".
    idExtensionsForDiskCleanup.Write(*m_bag, extensions);
    rules.extensions = extensions;
    return CZuError::Success();
}

// Expects bValidityPruning to be true on entry and clears it in two cases: infinite archiver
// retention, or a synthetic full job already run. Otherwise it is left alone.
CZuError CScannerOptionsBrindle::DecideValidityPruning(Subclient& subclient, bool& bValidityPruning)
{
    typedef App_HonorArchiverRetentionDays Retention;
    CNMessageBase request(CNMessageBase::eFamilyApp, CNMessageBase::eTypeGetHonorArchiverRetentionDaysReq);
    CNMessageBase response(CNMessageBase::eFamilyApp, CNMessageBase::eTypeGetHonorArchiverRetentionDaysResp);
    request.getObjectAccessor(Retention::kSubclientMember)
        ->setint64(Retention::kSubclientIdMember, int64_t(subclient.getSubclientId()));
    std::string requestXml;
    request.serialize(requestXml);

    LOG(2, "Checking archiver retention setting XML-[%s]", requestXml.c_str());
    std::string responseXml;
    // A failed call, or an answer that cannot be parsed, is only logged and leaves validity
    // pruning on; the synthetic full check below still runs and can turn it off.
    const int status = App_ExecuteSP::executeStoredProcedure(Retention::kProcedureId, requestXml, responseXml);
    if (status != 0)
    {
        LOG(-1, "Failed to execute stored procedure GetHonorArchiverRetentionDaysReq[%s], error=%d. Stub pruning "
                "based on archive file validity will be in effect",
            requestXml.c_str(), status);
    }
    else
    {
        LOG(2, "Archiver retention setting out XML-[%s]", responseXml.c_str());
        const int parsed = response.unserialize(responseXml);
        // Stays 0 if the answer cannot be parsed or read, and 0 is not the infinite marker, so the
        // flag is then kept.
        int64_t days = 0;
        if (parsed != 0)
            LOG(-1, "Failed to unserialize [%s], error=%d. Stub pruning based on archive file validity will be in "
                    "effect",
                responseXml.c_str(), parsed);
        else if (response.getint64(Retention::kRetentionDaysMember, days) == 0 && int32_t(days) == -1)
        {
            // Only the low 32 bits are compared, so an answer of -1 and one of 4294967295 both
            // count as infinite.
            LOG(0, "Archiver retention is set to infinite, forcing archive file validity based retention to false");
            bValidityPruning = false;
        }
    }

    // Skipped when infinite retention has already decided the matter, which saves the query.
    if (bValidityPruning)
    {
        uint64_t jobId = 0;
        // Unlike the stored procedure above, a failure here ends the whole load. A job id of 0 on
        // success means that no such job was found.
        if (int failed = subclient.getBackupJobId(kSynthFullBackupLevel, false, jobId))
            return RuleNotRead(FXLOC, "getBackupJobId", failed);
        if (jobId != 0)
        {
            LOG(0, "This subclient has run atleast one synthetic full job [%lu], disabling arhiver retention stub "
                   "pruning",
                (unsigned long)jobId);
            bValidityPruning = false;
        }
    }
    return CZuError::Success();
}

void CScannerOptionsBrindle::LogSummary(const SRules& rules, const std::optional<uint64_t>& maxSizeBytes,
                                        const std::optional<uint64_t>& minSizeBytes, bool bBackupOnly)
{
    // The same expression as in LoadConfiguration, which writes idContentAwareArchiving; the two
    // must change together or the log will disagree with the bag.
    const bool bContentAware = !rules.patternMatch.empty() || !rules.entityMatch.empty();
    LOG(0, "\tHigh Percent Disk Space=[%d]", int(rules.highPercent));
    LOG(0, "\tLow Percent  Disk Space=[%d]", int(rules.lowPercent));
    // The day counts are the configured ones, before DaysAs32 limits them, while the sizes below
    // are the converted byte counts from the bag.
    LOG(0, "\tAccessed Since Days=[%s]", DaysText(rules.daysAccessed).c_str());
    LOG(0, "\tModified Since Days=[%s]", DaysText(rules.daysModified).c_str());
    LOG(0, "\tMin File Size=[%s]", SizeText(minSizeBytes).c_str());
    LOG(0, "\tMax File Size=[%s]", SizeText(maxSizeBytes).c_str());
    LOG(0, "\tArchive and Delete=[%s]", YesNo((rules.flags & kRuleArchiveAndDelete) != 0));
    LOG(0, "\tRules Flag=[%lu]", (unsigned long)rules.flags);
    LOG(0, "\tBackup archive candidate only=[%s]", YesNo(bBackupOnly));
    LOG(0, "\tHonor Archive Retention=[%s]", YesNo(rules.honorRetention));
    LOG(0, "\tContent-aware Archiving=[%s]", YesNo(bContentAware));
    LOG(0, "\tExtension list=[%s]", rules.extensions.empty() ? "None" : rules.extensions.c_str());
    if (bContentAware && !rules.entityMatch.empty())
        LOG(0, "\tEntity Match=[%s]", rules.entityMatch.c_str());
    if (bContentAware && !rules.patternMatch.empty())
        LOG(0, "\tPattern=[%s]", rules.patternMatch.c_str());
    // A pruning option reset for a retention of 0 days also ends here. Otherwise 1 is printed as
    // modification time, 2 as access time and any other value as migration time.
    if (rules.pruningOption == 0)
        LOG(0, "\tStub pruning is disabled on GUI");
    else
        LOG(0, "\tPrune stubs past %ld days of %s", (long)rules.retentionDays,
            rules.pruningOption == 1   ? "modification time"
            : rules.pruningOption == 2 ? "access time"
                                       : "migration time");
}

// Reads optional settings of the agent. It returns nothing, because a value that is missing or 0
// just leaves its key unwritten and does not affect the load.
void CScannerOptionsBrindle::LoadAgentSettings(ApplicationId& appId)
{
    QDPlatformInfo settings;
    uint64_t ullAppId = 0;
    if (appId.getAppId(ullAppId) != 0)
        ullAppId = 0;
    // The limit is set per application id: id 17 reads "LimitStubCollect_17". If the id cannot be
    // obtained, the name becomes "LimitStubCollect_0".
    const std::string limitName = FXErrorUtil::Format("LimitStubCollect_%lu", (unsigned long)ullAppId);
    uint32_t uLimit = 0;
    if (settings.getNumber(kSection, limitName, uLimit) && uLimit != 0)
    {
        idLimitStubCollectEntries.Write(*m_bag, uLimit);
        LOG(0, "Registry key '%s' exists under %s section, will limit archive candidates per volume to %u",
            limitName.c_str(), kSection, uLimit);
    }
    uint32_t uReport = 0;
    // Used as a switch: 1 and 5 both write true, and 0 is the same as no setting. The stub backup
    // setting below works the same way.
    if (settings.getNumber(kSection, "nReportStubbingCandidates", uReport) && uReport != 0)
    {
        LOG(0, "Registry key '%s' exists under %s section, will report stubbing candidates", "nReportStubbingCandidates",
            kSection);
        idReportStubbingCandidates.Write(*m_bag, true);
    }
    uint32_t uBackupStubs = 0;
    if (settings.getNumber(kSection, "nBackupStubs", uBackupStubs) && uBackupStubs != 0)
    {
        LOG(0, "Registry key '%s' exists under %s section, will back stubs up", "nBackupStubs", kSection);
        idBackupStubs.Write(*m_bag, true);
    }
}
