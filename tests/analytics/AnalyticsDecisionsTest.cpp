// The decisions of file analytics that are tables of cases: the change-time interval, the
// attempt number of the job token, the scan-failure lines of "Failures.qdf", the access-time
// selection and the content-push eligibility of a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Base/CBag.h"
#include "Scan/CAnalyticsItemConsumer.h"
#include "Scan/CBackupJobTypeEvaluatorAnalytics.h"
#include "Scan/CScanJobAnalytics.h"
#include "Scan/CScanJobAnalyticsCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CLogCapture.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
// Checks the small decisions of file analytics against tables of cases, with the case's name or
// input printed on a mismatch. The interval, the attempt number and the failure line are static
// functions called with plain values. The access-time selection needs an evaluator initialised
// from an options bag, and the content push needs a consumer with an include filter. Both of these
// judge items built by MakeItem from made-up stat data instead of real files.
const int64_t kNow = 1800000000;
const int64_t kWeek = 7 * 86400;

// The three times are plain integers in the order mtime, ctime, atime, so a swapped call still
// compiles. Whatever is not set here, such as the size and the nanoseconds, stays 0.
CItemPtr MakeItem(const std::string& path, bool bFolder, int64_t mtime, int64_t ctime, int64_t atime)
{
    auto item = std::make_shared<CItem>(std::make_shared<CBag>(), path);
    struct stat st = {};
    st.st_mode = bFolder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    st.st_mtim.tv_sec = mtime;
    st.st_ctim.tv_sec = ctime;
    st.st_atim.tv_sec = atime;
    item->SetStatData(st);
    return item;
}
}  // namespace

// The check is due only when more than the interval has passed: 604800 seconds for 7 days is not
// enough, 604801 is. A last check in the future gives a negative age, which must not turn into a
// large unsigned one. For 50000 days the interval is 4320000000 seconds; cut to 32 bits it would
// be 25032704, less than the age of 3456000000, and the check would wrongly be due.
TEST(AnalyticsDecisions, ChangeTimesAreUsedAgainOnlyAfterTheInterval)
{
    struct Case
    {
        const char* what;
        // 0 has no special path: it is due at 7 days because kNow is far more than a week, and not
        // due with the largest interval.
        int64_t lastCheck;
        uint64_t intervalDays;
        bool due;
    } cases[] = {
        {"never checked", 0, 7, true},
        {"exactly the interval ago", kNow - kWeek, 7, false},
        {"one second more", kNow - kWeek - 1, 7, true},
        {"yesterday", kNow - 86400, 7, false},
        {"checked in the future (clock skew)", kNow + 3600, 7, false},
        {"checked now", kNow, 7, false},
        {"interval 0, checked a second ago", kNow - 1, 0, true},
        // 32-bit arithmetic would wrap above 49,710 days and find the check due.
        {"interval of 50000 days", kNow - 86400 * 40000LL, 50000, false},
        {"interval beyond any time", 0, std::numeric_limits<uint64_t>::max(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.due, CScanJobAnalyticsCallback::IsChangeTimeCheckDue(kNow, c.lastCheck, c.intervalDays)) << c.what;
}

// Empty fields count, so "::12" gives 12, and anything after the third field is ignored. A
// missing, empty or non-numeric third field gives 0, so 0 does not tell these apart.
TEST(AnalyticsDecisions, AttemptNumberIsTheThirdFieldOfTheJobToken)
{
    struct Case
    {
        const char* token;
        int attempt;
    } cases[] = {
        {"a:b:3", 3}, {"a:b:3:9", 3}, {"a:b", 0}, {"", 0}, {"a:b:x", 0}, {"a:b:", 0}, {"::12", 12}, {"token", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.attempt, CScanJobAnalyticsCallback::ParseAttemptNumber(c.token)) << c.token;
}

// Only the leading kind word and the blanks after it go, in either case of letters; "filestore:1"
// keeps its start although it begins with "file". The error text is cut at a "#" that follows the
// code: in "/a#b:c.txt:13#why" that is the second one, and cutting at the first would leave "/a".
TEST(AnalyticsDecisions, ScanFailureLinesLoseTheirKind)
{
    struct Case
    {
        const char* line;
        // Empty means the line adds nothing to the list, as for blank lines and those starting
        // with a tab.
        const char* listed;
    } cases[] = {
        {"file /data/a.txt:13", "/data/a.txt:13"},
        {"folder /data/sub:2", "/data/sub:2"},
        {"FILE /x:5", "/x:5"},
        {"folder  /y:7", "/y:7"},
        {"\tcontinuation", ""},
        {"", ""},
        {"folder filestore:1", "filestore:1"},
        {"file /r.txt:3\r", "/r.txt:3"},
        {"file \t/t:4", "/t:4"},
        // An error text after the code stays out of "Failures.qdf"; a "#" of the path stays.
        {"file /s.txt:13#not readable by user u (uid 1001)", "/s.txt:13"},
        {"file /a#b:c.txt:13#why", "/a#b:c.txt:13"},
        {"file /a#b.txt:2", "/a#b.txt:2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.listed, CScanJobAnalytics::ConvertScanFailureLine(c.line)) << c.line;
}

// The access time counts from the reference time itself onwards, so equal is selected and one
// second earlier is not. An item already selected for its modification time is not marked as
// selected for access.
TEST(AnalyticsDecisions, ItemsReadSinceTheReferenceTimeAreSelectedForAccess)
{
    const int64_t ref = kNow;
    struct Case
    {
        const char* what;
        const char* atimeKey;  // "true", "false" or "" (absent)
        int64_t mtime;
        int64_t atime;
        bool selected;
        bool forAccess;
    } cases[] = {
        {"read at the reference time", "true", ref - 100, ref, true, true},
        {"read after it", "true", ref - 100, ref + 5, true, true},
        {"read before it", "true", ref - 100, ref - 1, false, false},
        {"access times off", "false", ref - 100, ref + 5, false, false},
        {"key absent", "", ref - 100, ref + 5, false, false},
        {"changed: the base selects it", "true", ref + 5, ref + 5, true, false},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each case, so the message about the missing option cannot come from
        // an earlier one.
        CLogCapture log;
        auto options = std::make_shared<CScannerOptions>();
        CBagPtr bag = options->GetConfigurationBag();
        Id::idUseMTime.Write(*bag, true);
        // Switched off because the item gets the same value for mtime and ctime; a selection for a
        // change can then only come from mtime.
        Id::idUseCTime.Write(*bag, false);
        // An empty atimeKey writes nothing, which differs from writing false: both leave the item
        // unselected, but only the absent key is logged.
        if (std::string(c.atimeKey) == "true" || std::string(c.atimeKey) == "false")
            Id::idUseATime.Write(*bag, std::string(c.atimeKey) == "true");
        auto status = std::make_shared<CVolumeBackupStatusData>();
        status->RefTime = CTimeStamp::FromUnixTime(ref);
        CBackupJobTypeEvaluatorAnalytics evaluator(status);
        ASSERT_FALSE(evaluator.Initialize(2, CTimeStamp::FromUnixTime(ref), options, IDirChangePtr()).IsError());
        CItemPtr item = MakeItem("/vol/file", false, c.mtime, c.mtime, c.atime);
        // IsSelected has to run first, since it is what puts the access mark on the new item that
        // the next line reads.
        EXPECT_EQ(c.selected, evaluator.IsSelected(item)) << c.what;
        EXPECT_EQ(c.forAccess, item->IsSelectedForAccess()) << c.what;
        EXPECT_EQ(*c.atimeKey == '\0', log.Has(-1, "Use ATime option is not set")) << c.what;
    }
}

// The extension is what follows the last dot, compared without regard to case, so "archive.tar.gz"
// matches "GZ" but not "tar". "%noext%" covers names with no dot and names ending in one, while
// ".bashrc" has the extension "bashrc". A folder is refused even when its name matches, and an
// empty filter lets nothing through.
TEST(AnalyticsDecisions, ContentPushNeedsAnIncludedExtension)
{
    struct Case
    {
        const char* name;
        bool folder;
        std::set<std::string> include;
        bool eligible;
    } cases[] = {
        {"report.PDF", false, {"pdf"}, true},
        {"archive.tar.gz", false, {"tar"}, false},
        {"archive.tar.gz", false, {"GZ"}, true},
        {"Makefile", false, {"txt"}, false},
        {"Makefile", false, {"%noext%"}, true},
        {"notes.", false, {"%noext%"}, true},
        {".bashrc", false, {"bashrc"}, true},
        {"docs.pdf", true, {"pdf"}, false},
        {"a.txt", false, {}, false},
    };
    for (const Case& c : cases)
    {
        // The null collaborators hold the decision to the filter and the item alone.
        CAnalyticsItemConsumer consumer(nullptr, nullptr, 1, nullptr, false, false, nullptr, 1000);
        consumer.SetIncludeFilter(c.include);
        EXPECT_EQ(c.eligible, consumer.IsItemEligibleForContent(MakeItem("/vol/" + std::string(c.name), c.folder, 0, 0, 0)))
            << c.name;
    }
}
