// The snapshot, SnapDiff and archiving checks that refine a command-line job kind.
#include <gtest/gtest.h>

#include "IdentificationFixture.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CServerFixtures.h"
#include "Scan/CScanJobFactory.h"

namespace
{
// Pairs of a key and its text, handed to Subclient() in the fixture. A "fail." key makes the named
// call fail with that error number: {"fail.getSubclient", "8"} is what puts "getSubclient failed,
// error=8" into the log.
typedef std::vector<std::pair<std::string, std::string>> Values;

// The log lines that tell one path through the checks from another. The returned type alone is not
// enough: in SnapDiffCheck six of the seven rows expect 12, reached in different ways.
class SnapChecksTest : public IdentificationFixture
{
protected:
    // The snapshot backup manager was asked about FlexGroup volumes.
    const char* kFlexGroupLine = "FlexGroup volumes for snap job";
    // The current content is loaded for the SnapDiff library.
    const char* kSnapDiffContentLine = "Loading the content of SnapDiff candidate [2:17]";
    // The deferred catalog's content names the snapshot job whose configuration time it loads.
    const char* kDeferredContentLine = "for collecting subclient contents";
};

// Calls the SnapDiff check directly. A failed subclient, engine 5 and a failed engine query end
// with 12 before FlexGroup volumes are asked about. Engine 39 with "-amsd" gives 44. The remaining
// rows go on to load a content.
TEST_F(SnapChecksTest, SnapDiffCheck)
{
    struct
    {
        const char* name;
        Values subclient;
        const char* commandLine;
        // Given to the check apart from the command line, and its sign picks the content: 0 and -3
        // load the SnapDiff one, 7 the deferred one. The row with "-j 4" passes 0 here and still
        // expects the SnapDiff content, so the option text does not decide.
        int64_t refJobId;
        uint32_t expected;
        bool asksFlexGroup;
        const char* contentLine;  // content loaded (and failing), nullptr = not loaded
        // 99 means that the row has no further line to look for; -1 and 2 are levels passed to
        // Logged().
        int logLevel;
        const char* logText;
    } cases[] = {
        {"no subclient", {{"fail.getSubclient", "8"}}, "-amsd", 0, 12, false, nullptr, -1, "getSubclient failed, error=8"},
        {"engine 5", {{"options.snapEngine", "5"}}, "-amsd", 0, 12, false, nullptr, 99, ""},
        {"engine query fails", {{"options.snapEngine", "3"}, {"fail.getSnapEngineId", "2"}}, "-amsd", 0, 12, false, nullptr, 99, ""},
        {"engine 39 NAS share", {{"options.snapEngine", "39"}}, "-amsd -j 4", 0, 44, true, nullptr, 2, "Received NAS Share backup content type"},
        {"engine 3 current content", {{"options.snapEngine", "3"}}, "-j 4", 0, 12, true, "CSubclientContentSnapDiff", 99, ""},
        {"engine 3 negative reference", {{"options.snapEngine", "3"}}, "", -3, 12, true, "CSubclientContentSnapDiff", 99, ""},
        {"engine 39 deferred content", {{"options.snapEngine", "39"}}, "", 7, 12, true, "CSubclientContentDeferredCatalog", 99, ""},
    };
    for (const auto& c : cases)
    {
        // Several checks below expect a line to be absent, so a line left by an earlier row would
        // fail them.
        ClearLog();
        // The ids 2 and 17 match the "2:17" given to the factory below.
        Subclient(2, 17, 29, c.subclient);
        CScanJobFactory factory("Instance001");
        ApplicationId appId("2:17");
        EScanJobType type = factory.IdentifySnapDiffJob(appId, "2:17", Args(c.commandLine), c.refJobId);
        // The cast turns the job type into a plain number, so the table can hold numbers and a
        // mismatch prints as one.
        EXPECT_EQ(c.expected, uint32_t(EScanJobType::ENUM(type))) << c.name << "\n" << DumpLog();
        EXPECT_EQ(c.asksFlexGroup, Logged(2, kFlexGroupLine)) << c.name;
        // The null test comes first because building a std::string from nullptr is undefined. This
        // check and the next run for each row, so loading the wrong content fails as well as
        // loading none.
        EXPECT_EQ(c.contentLine && std::string(c.contentLine) == "CSubclientContentSnapDiff", Logged(2, kSnapDiffContentLine)) << c.name;
        EXPECT_EQ(c.contentLine && std::string(c.contentLine) == "CSubclientContentDeferredCatalog", Logged(1, kDeferredContentLine))
            << c.name;
        if (c.logLevel != 99)
        {
            EXPECT_TRUE(Logged(c.logLevel, c.logText)) << c.name << "\n" << DumpLog();
        }
    }
}

// Three outcomes: 12 when the subclient cannot be read, 52 for engine 81 or when the setting
// exists, and 0 for the rest, which includes a failed engine query.
TEST_F(SnapChecksTest, SnapCatalogDirectCheck)
{
    struct
    {
        const char* name;
        Values subclient;
        // nullptr leaves the setting absent, which is not the same as "0": engine 3 gives 0
        // without the setting but 52 with it set to "0". Presence counts, not the value.
        const char* setting;  // "RunSnapCatalogDirectIndex"
        uint32_t expected;
        const char* line;     // expected line, nullptr = no setting line
    } cases[] = {
        {"no subclient", {{"fail.getSubclient", "3"}}, "1", 12, nullptr},
        {"engine 81", {{"options.snapEngine", "81"}}, nullptr, 52, nullptr},
        {"engine 81 with setting", {{"options.snapEngine", "81"}}, "5", 52, "RunSnapCatalogDirectIndex = [5]"},
        {"setting present as 0", {{"options.snapEngine", "3"}}, "0", 52, "RunSnapCatalogDirectIndex = [0]"},
        {"engine query fails", {{"options.snapEngine", "81"}, {"fail.getSnapEngineId", "4"}}, nullptr, 0, nullptr},
        {"engine 3", {{"options.snapEngine", "3"}}, nullptr, 0, nullptr},
    };
    for (const auto& c : cases)
    {
        ClearLog();
        Subclient(2, 17, 33, c.subclient);
        // Removed before each row so that no earlier value remains. With the "0" of the fourth row
        // still in place, the two rows after it would expect 0 but meet a present setting.
        RemoveSetting("RunSnapCatalogDirectIndex");
        if (c.setting)
            Setting("RunSnapCatalogDirectIndex", c.setting);
        CScanJobFactory factory("Instance001");
        ApplicationId appId("2:17");
        EXPECT_EQ(c.expected, uint32_t(EScanJobType::ENUM(factory.IdentifySnapCatalogDirectJob(appId)))) << c.name;
        if (c.line)
        {
            EXPECT_TRUE(Logged(0, c.line)) << c.name << "\n" << DumpLog();
        }
        else
        {
            // Searches for the part before the value, at any level, so no reading of the setting
            // can slip through. The first row sets "1" and still expects no such line, because the
            // check ends at the failed subclient.
            EXPECT_FALSE(LoggedAnyLevel("RunSnapCatalogDirectIndex = [")) << c.name;
        }
        // Ties 12 to the failed subclient: the error number 3 is the one scripted in the first
        // row, and the other rows must not log it.
        EXPECT_EQ(c.expected == 12, Logged(-1, "getSubclient failed, error=3")) << c.name;
    }
}

// Type 55 needs both the setting "1" and a subclient flag that reads as true. Each failure here
// falls back to 42, the regular archiving job, and not to the one that deletes files without a
// backup.
TEST_F(SnapChecksTest, FileArchivingCheck)
{
    struct
    {
        const char* name;
        Values subclient;
        // nullptr leaves it absent. The value matters here, unlike in the check above: "2" gives
        // the same result as no setting.
        const char* setting;  // "DeleteFileJob"
        uint32_t expected;
        const char* line;     // level-0 line that carries the decision, nullptr = none
    } cases[] = {
        {"no setting", {{"options.deleteFilesWithoutBackup", "true"}}, nullptr, 42, nullptr},
        {"setting 2", {{"options.deleteFilesWithoutBackup", "true"}}, "2", 42, nullptr},
        {"delete without backup", {{"options.deleteFilesWithoutBackup", "true"}}, "1", 55,
         "Subclient setting set to delete files without backup"},
        {"regular archiving", {{"options.deleteFilesWithoutBackup", "false"}}, "1", 42,
         "Subclient setting not set to delete files without backup, runnning regular file archiving job"},
        {"flag query fails", {{"options.deleteFilesWithoutBackup", "true"}, {"fail.getDeleteFilesWithoutBackup", "5"}}, "1", 42,
         "Subclient setting not set to delete files without backup, runnning regular file archiving job"},
        {"no subclient", {{"fail.getSubclient", "5"}}, "1", 42, "Cannot get subclient object, assuming regular file archiving job"},
    };
    for (const auto& c : cases)
    {
        ClearLog();
        Subclient(2, 17, 29, c.subclient);
        // Done for each row, so the row without a setting stays valid wherever it stands in the
        // table.
        RemoveSetting("DeleteFileJob");
        if (c.setting)
            Setting("DeleteFileJob", c.setting);
        CScanJobFactory factory("Instance001");
        ApplicationId appId("2:17");
        EXPECT_EQ(c.expected, uint32_t(EScanJobType::ENUM(factory.IdentifyFileArchivingJob(appId)))) << c.name;
        // The subclient is consulted for the value "1" and no other, so the rows with nullptr and
        // "2" must not log the line. The null test again protects the string construction.
        const bool asked = c.setting && std::string(c.setting) == "1";
        EXPECT_EQ(asked, Logged(0, "File archiving delete job additional setting found, checking subclient settings")) << c.name;
        if (c.line)
        {
            EXPECT_TRUE(Logged(0, c.line)) << c.name << "\n" << DumpLog();
        }
        // In this check a missing subclient is reported at level 0 by the "assuming regular" line,
        // so the error line that the other two checks log must not appear, even in the last row.
        EXPECT_FALSE(Logged(-1, "getSubclient failed")) << c.name;
    }
}

// The file-system rule hands the right reference job to the SnapDiff check: the "j" option for a
// snapshot catalog, the snapshot backup job for types 48 and 30, and 48 at backup level 1 skips
// the check.
TEST_F(SnapChecksTest, FileSystemRuleAsksTheSnapDiffCheck)
{
    // Without a change by the check, "-snap" ends as 12, "-snaptape -dcs" as 48 and "-snap -dc" as
    // 30. Engine 39 with "-amsd" turns each of them into 44 when the check runs.
    struct
    {
        // The "-j" rows cover the number formats: 0 and -5 do not count as a reference job, while
        // 0x10 and 010 are read as positive numbers and lead to the deferred content.
        const char* commandLine;
        const char* engine;
        uint32_t expected;
        const char* contentLine;   // placeholder content that was loaded, nullptr = none
        // False where the check is skipped (type 48 with "-f 1" or without a level) or stops early
        // at the engine (5 and 81).
        bool asksFlexGroup;
        // True for the one "-snaptape -dcs" row that has neither "-f" nor "-t". The "-snap" rows
        // without a level do not expect the error.
        bool noLevelLine;
    } cases[] = {
        {"-snap -j 0", "3", 12, "CSubclientContentSnapDiff", true, false},
        {"-snap -j -5", "3", 12, "CSubclientContentSnapDiff", true, false},
        {"-snap -j 0x10", "3", 12, "CSubclientContentDeferredCatalog", true, false},
        {"-snap -j 010", "3", 12, "CSubclientContentDeferredCatalog", true, false},
        {"-snap", "39", 12, "CSubclientContentSnapDiff", true, false},
        {"-snap -amsd", "39", 44, nullptr, true, false},
        {"-snap -amsd", "5", 12, nullptr, false, false},
        {"-snaptape -dcs -f 1 -amsd", "39", 48, nullptr, false, false},
        {"-snaptape -dcs -f 2 -amsd", "39", 44, nullptr, true, false},
        {"-snaptape -dcs -t 0x4 -amsd", "39", 44, nullptr, true, false},
        {"-snaptape -dcs -amsd", "39", 48, nullptr, false, true},
        {"-snaptape -dcs -f 2 -sjid 9", "3", 48, "CSubclientContentDeferredCatalog", true, false},
        {"-snaptape -dcs -f 2", "3", 48, "CSubclientContentSnapDiff", true, false},
        {"-snap -dc -amsd", "39", 44, nullptr, true, false},
        {"-snap -dc -f 1 -sjid 3", "3", 30, "CSubclientContentDeferredCatalog", true, false},
        {"-snap -dc -amsd", "81", 30, nullptr, false, false},
    };
    for (const auto& c : cases)
    {
        ClearLog();
        Subclient(2, 17, 29, {{"options.snapEngine", c.engine}});
        CScanJobFactory factory("Instance001");
        // The common "-a 2:17" names the subclient set up just above, so the rows list just what
        // differs.
        EScanJobType type = factory.IdentifyScanJobType(Args(std::string("-a 2:17 ") + c.commandLine));
        EXPECT_EQ(c.expected, uint32_t(EScanJobType::ENUM(type))) << c.commandLine << "\n" << DumpLog();
        // nullptr becomes an empty string, which equals neither name, so both content lines must
        // then be absent.
        const std::string content = c.contentLine ? c.contentLine : "";
        EXPECT_EQ(content == "CSubclientContentSnapDiff", Logged(2, kSnapDiffContentLine)) << c.commandLine;
        EXPECT_EQ(content == "CSubclientContentDeferredCatalog", Logged(1, kDeferredContentLine)) << c.commandLine;
        EXPECT_EQ(c.asksFlexGroup, Logged(2, kFlexGroupLine)) << c.commandLine;
        EXPECT_EQ(c.noLevelLine, Logged(-1, "Couldn't detect backup type of this job")) << c.commandLine;
    }
}
} // namespace
