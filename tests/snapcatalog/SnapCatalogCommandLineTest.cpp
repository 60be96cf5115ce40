// The command lines of the snapshot catalog (-snap) and the deferred catalog (-snap -dc): the
// snapshot's time (required, read whole in automatic base), the previous catalog's reference
// time, the freeze and share switches, and the previous cataloged job with its bag keys.
#include <gtest/gtest.h>

#include <functional>

#include "Base/FXErrorUtil.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Scan/CScanJobSnapCatalogCallback.h"
#include "Scan/CScanJobSnapDeferredCatalog.h"
#include "Scan/CScannerOptions.h"
#include "support/CTempAgentHome.h"

namespace
{
// One row of the table: the extra tokens for a command line and what must come of it. A row with
// an empty refusal must bring a check, since calling an empty std::function throws; the refused
// rows pass nullptr because the loop does not reach the call for them.
struct Case
{
    const char* name;
    // Picks the class of the job under test. The command line itself carries -snap in both cases,
    // so the difference in behaviour comes from the class and not from a token.
    bool deferred;
    std::vector<std::string> options;
    // Value given to -f. In the rows below, "1" goes with a full and "2" with an incremental,
    // which decides whether the snapshot time also becomes the reference time.
    const char* level;
    // Empty: the line is accepted; otherwise a part of the refusal's text.
    const char* refusal;
    // Runs after an accepted command line, with the job and the configuration bag that the job's
    // callback hands out, so a row can compare both views of the same options.
    std::function<void(CScanJobSnapCatalog&, const CBagPtr&)> check;
};

// T is deduced from the expected value, so the cast at the call picks the type in which the bag is
// read. That is why the rows spell out int64_t(1000) or int32_t(0).
template <typename T>
bool Has(const CBagPtr& bag, const char* key, T expected)
{
    T value{};
    // The value counts only when TryRead succeeds. Without that test, a failed read could pass as
    // an expected 0 or false, because value starts out as exactly that.
    return bag->TryRead(key, value) && value == expected;
}

// The refused numbers mark the limits of the parser: 010 is turned down and not read as octal,
// while 0x10 is taken as 16. 0x8000000000000000 is one more than the largest int64_t, and
// 18446744073709551616 is one more than the largest uint64_t.
const std::vector<Case> kCases = {
    {"snapshot time of an incremental", false, {"--snapRefTime", "1000"}, "2", "",
     [](CScanJobSnapCatalog& job, const CBagPtr& bag) {
         EXPECT_EQ(1000, job.GetReferenceTime());
         EXPECT_TRUE(Has(bag, "ScanStartTime", int64_t(1000)));
         // No -sjid was given, so the job counts as its own snapshot job, here 4711 from -j.
         EXPECT_EQ(job.GetJobId(), job.GetSnapJobId());
         EXPECT_FALSE(job.IsDCFreezed());
         EXPECT_FALSE(job.IsAutoMountShare());
         EXPECT_EQ("dm1", job.GetStowkeepName());
     }},
    {"hexadecimal time", false, {"--snapRefTime", "0x10"}, "2", "",
     [](CScanJobSnapCatalog& job, const CBagPtr&) { EXPECT_EQ(16, job.GetReferenceTime()); }},
    {"time with a leading zero", false, {"--snapRefTime", "010"}, "2", "Option --snapRefTime has an invalid value [010]", nullptr},
    {"full keeps no reference but starts at the snapshot", false, {"--snapRefTime", "1000"}, "1", "",
     [](CScanJobSnapCatalog& job, const CBagPtr& bag) {
         // At level 1 the time 1000 does not become the reference, yet it still reaches the bag as
         // the start of the scan. The two values must be kept apart.
         EXPECT_EQ(0, job.GetReferenceTime());
         EXPECT_TRUE(Has(bag, "ScanStartTime", int64_t(1000)));
     }},
    {"pcr sets the reference of any level", false, {"--snapRefTime", "1000", "-pcr", "0x20", "--dcfreezed", "-amsd"}, "1", "",
     [](CScanJobSnapCatalog& job, const CBagPtr&) {
         // 0x20 is 32. It wins over both the 1000 of --snapRefTime and the 0 that a full would
         // otherwise have.
         EXPECT_EQ(32, job.GetReferenceTime());
         EXPECT_TRUE(job.IsDCFreezed());
         EXPECT_TRUE(job.IsAutoMountShare());
     }},
    {"last true-up time", false, {"--snapRefTime", "5", "-ltr", "1700000000"}, "2", "",
     [](CScanJobSnapCatalog& job, const CBagPtr&) { EXPECT_EQ("1700000000", job.GetLastTrueUpTime()); }},
    {"snapshot time required", false, {}, "2", "The Catalog phase require argument --snapRefTime", nullptr},
    {"iRef alone is not the catalog's", false, {"-iRef", "5"}, "2", "The Catalog phase require argument --snapRefTime", nullptr},
    {"trailing characters", false, {"--snapRefTime", "12abc"}, "2", "Option --snapRefTime has an invalid value [12abc]", nullptr},
    {"beyond 64 bits", false, {"--snapRefTime", "18446744073709551616"}, "2",
     "Option --snapRefTime has an invalid value [18446744073709551616]", nullptr},
    {"beyond signed 64 bits", false, {"--snapRefTime", "0x8000000000000000"}, "2",
     "Option --snapRefTime has an invalid value [0x8000000000000000]", nullptr},
    {"negative", false, {"--snapRefTime", "-5"}, "2", "Option --snapRefTime has an invalid value [-5]", nullptr},
    {"no value", false, {"--snapRefTime"}, "2", "Option --snapRefTime has no value", nullptr},
    {"malformed pcr", false, {"--snapRefTime", "5", "-pcr", "x"}, "2", "Option -pcr has an invalid value [x]", nullptr},
    {"no data mover", false, {"--snapRefTime", "5", "-dm", ""}, "2", "GetStowkeepName failed", nullptr},
    // The deferred catalog.
    {"deferred without snapshot time", true, {"-sjid", "77", "-pcj", "0"}, "2", "",
     [](CScanJobSnapCatalog& job, const CBagPtr& bag) {
         // Unlike the plain catalog, the deferred one names the snapshot job with -sjid, so this
         // id differs from the 4711 of -j.
         EXPECT_EQ(77, job.GetSnapJobId());
         EXPECT_EQ(0, job.GetReferenceTime());
         // With neither --snapRefTime nor -iRef there is no start time, and the key is left out
         // instead of being written as 0.
         EXPECT_FALSE(bag->Exists("ScanStartTime"));
         // A -pcj of 0 stands for no previous catalog: -pcb is not demanded, and nothing is
         // recorded about the kind of the last job.
         EXPECT_FALSE(bag->Exists("isLastJobFull"));
     }},
    {"deferred takes iRef as the start, pcr as the reference", true,
     {"-iRef", "500", "-pcr", "0x40", "-sjid", "77", "-pcj", "0"}, "2", "",
     [](CScanJobSnapCatalog& job, const CBagPtr& bag) {
         // The two times come from different options: 0x40 gives the reference 64, and -iRef gives
         // the start 500.
         EXPECT_EQ(64, job.GetReferenceTime());
         EXPECT_TRUE(Has(bag, "ScanStartTime", int64_t(500)));
     }},
    {"deferred ignores the snapshot time as reference", true, {"--snapRefTime", "900", "-sjid", "77", "-pcj", "-3"}, "2", "",
     [](CScanJobSnapCatalog& job, const CBagPtr& bag) {
         // Even at level 2 the 900 is not taken as reference; without -pcr that stays 0. The -3
         // for -pcj is accepted without -pcb, just like 0.
         EXPECT_EQ(0, job.GetReferenceTime());
         EXPECT_TRUE(Has(bag, "ScanStartTime", int64_t(900)));
     }},
    {"previous full catalog", true, {"-sjid", "77", "-pcj", "1234", "-pcb", "1"}, "2", "",
     [](CScanJobSnapCatalog& job, const CBagPtr& bag) {
         EXPECT_EQ(1234, job.GetLastJobId());
         EXPECT_TRUE(job.IsLastJobFull());
         // The previous job's id goes under the key of its kind and a zero under the other. The id
         // is read as int64_t and the zero as int32_t, so the types change places in the
         // incremental row below.
         EXPECT_TRUE(Has(bag, "JO:isLastFullJobID", int64_t(1234)));
         EXPECT_TRUE(Has(bag, "JO:lastIncrJobID", int32_t(0)));
         EXPECT_TRUE(Has(bag, "isLastJobFull", true));
     }},
    {"previous incremental catalog", true, {"-sjid", "77", "-pcj", "1234", "-pcb", "2"}, "2", "",
     [](CScanJobSnapCatalog& job, const CBagPtr& bag) {
         // With -pcb 2 the same id 1234 moves to the incremental key, and isLastJobFull is present
         // as false, which differs from the missing key after a -pcj of 0.
         EXPECT_FALSE(job.IsLastJobFull());
         EXPECT_TRUE(Has(bag, "JO:lastIncrJobID", int64_t(1234)));
         EXPECT_TRUE(Has(bag, "JO:isLastFullJobID", int32_t(0)));
         EXPECT_TRUE(Has(bag, "isLastJobFull", false));
     }},
    {"pcj required", true, {"-sjid", "77"}, "2", "Couldn't get previously cataloged snap job-id", nullptr},
    {"pcb required after a positive pcj", true, {"-sjid", "77", "-pcj", "5"}, "2",
     "Couldn't get previously cataloged snap job's type", nullptr},
    {"malformed pcj", true, {"-sjid", "77", "-pcj", "12x"}, "2", "Option -pcj has an invalid value [12x]", nullptr},
    {"snapshot job id required", true, {"-pcj", "0"}, "2", "GetOption failed, Option=sjid", nullptr},
};
}  // namespace

TEST(SnapCatalogCommandLine, TableOfCommandLines)
{
    // The temporary home is shared by all rows, while the job and its callback are made anew for
    // each one, so options do not carry over.
    CTempAgentHome home("skerro_snapcmd");
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CScanJobSnapCatalog> job = c.deferred ? std::make_shared<CScanJobSnapDeferredCatalog>()
                                                              : std::make_shared<CScanJobSnapCatalog>();
        std::shared_ptr<CScanJobSnapCatalogCallback> callback = std::make_shared<CScanJobSnapCatalogCallback>();
        // The callback must be in place before the command line is processed, because the accepted
        // rows read the resulting options back through it.
        job->SetScanJobCallback(callback);
        std::vector<std::string> tokens = {"-j", "4711", "-jt", "tok", "-a", "2:17", "-cn", "c1", "-f", c.level,
                                           "-vm", "Instance001", "-snap"};
        tokens.insert(tokens.end(), c.options.begin(), c.options.end());
        // The default data mover comes after the row's own options. The row that passes an empty
        // -dm expects a refusal, so the earlier -dm has to win. In the row with a bare
        // --snapRefTime, this -dm is the next token and must not be swallowed as its value.
        tokens.insert(tokens.end(), {"-dm", "dm1"});
        // Keeps what the job prints out of the test's output; the text is dropped. No assertion
        // may stand between the two capture calls, since leaving early would keep the capture
        // running.
        testing::internal::CaptureStdout();
        CZuError error = job->ProcessCommandLine(std::make_shared<CCommandLineArguments>(tokens));
        testing::internal::GetCapturedStdout();
        if (std::string(c.refusal).empty())
        {
            ASSERT_FALSE(error.IsError()) << error.AsString(eErrorOutputText);
            std::shared_ptr<CScannerOptions> options;
            ASSERT_FALSE(callback->GetScannerOptionsInstance(options).IsError());
            c.check(*job, options->GetConfigurationBag());
            continue;
        }
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find(c.refusal)) << error.AsString(eErrorOutputText);
    }
}
