#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Scan/CScannerOptions.h"

class Subclient;

// The settings of the archiving job kinds: the general job settings (CScannerOptions), then the
// subclient's disk-cleanup rules (disk-space thresholds, age and size rules, extension list,
// archive-and-delete, backup-only candidates), the stub-pruning settings with the archiver's
// retention asked of the management server, and the archiving agent settings of
// "FileSystemAgent". Everything goes into the job's bag under the "Brindle:" and "Brindle::"
// keys; the archiving callback, evaluators and consumers read it there.
//
// A rule that cannot be read fails the load with the query's name: a rule left at 0 would make
// every file old enough and every stub expired. An age or size rule the subclient does not set
// (its getter answers FXWin32::kNotFound) is not written to the bag at all, and the evaluators read
// the missing key as "not set": a missing age rule selects no file, a missing minimum or maximum
// size sets no bound. A set 0 is written as 0. A stub-pruning option with a retention of 0 days turns stub
// pruning off (level -1 line). A maximum size at or below the minimum means "no upper bound" and
// percentages are taken as given; such values are logged at level -1.
//
// Never used on its own: the archiving callback creates the Unix loader
// (ScannerOptionsBrindle_UNIX), which runs this one first.
class CScannerOptionsBrindle : public CScannerOptions
{
public:
    // Rule flags of the subclient.
    static constexpr uint64_t kRuleArchiveAndDelete = 0x4;
    static constexpr uint64_t kRuleAllRulesDisabled = 0x2000;

    CScannerOptionsBrindle();
    ~CScannerOptionsBrindle() override;

    CZuError LoadConfiguration(const std::string& appIdText) override;

private:
    // The subclient's rules as read (sizes still in KB); an age or size rule without a value is
    // not set.
    struct SRules
    {
        uint64_t flags = 0;
        uint32_t highPercent = 0;
        uint32_t lowPercent = 0;
        std::optional<uint64_t> daysAccessed;
        std::optional<uint64_t> daysModified;
        std::optional<uint64_t> minSizeKB;
        std::optional<uint64_t> maxSizeKB;
        bool honorRetention = false;
        int32_t pruningOption = 0;
        uint64_t retentionDays = 0;
        std::string patternMatch;
        std::string entityMatch;
        std::string extensions;
    };

    CZuError ReadRules(Subclient& subclient, bool bPruningDisabled, SRules& rules);
    CZuError LoadExtensions(Subclient& subclient, SRules& rules);
    // Archive-file validity pruning, after the archiver's retention and the synthetic-full test.
    CZuError DecideValidityPruning(Subclient& subclient, bool& bValidityPruning);
    // The age and size rules in bytes, each written only when set.
    void WriteAgeAndSizeRules(const SRules& rules, std::optional<uint64_t>& minSizeBytes,
                              std::optional<uint64_t>& maxSizeBytes);
    void LogSummary(const SRules& rules, const std::optional<uint64_t>& maxSizeBytes,
                    const std::optional<uint64_t>& minSizeBytes, bool bBackupOnly);
    void LoadAgentSettings(ApplicationId& appId);
};

typedef std::shared_ptr<CScannerOptionsBrindle> CScannerOptionsBrindlePtr;
