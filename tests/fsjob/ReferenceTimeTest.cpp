// The reference time and the last job ids of the command line: read whole or refused, never
// wrapped, cut to 32 bits or taken from a time after the scan's start.
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
// A start time past 2^32 seconds, so that a reference time that needs 33 bits is not later.
const int64_t kStartBeyond32Bits = int64_t(1) << 34;
const int64_t kBeyond32Bits = (int64_t(1) << 32) + 1;  // 4294967297
}  // namespace

// Every value that is not wholly a number in range is refused for the option that carries it,
// before anything of the option reaches the bag.
TEST_F(FsJobTest, NumericOptionsThatAreNoWholeNumberAreRefused)
{
    const char* const options[] = {"r", "ref", "lf", "li", "ls"};
    const char* const values[] = {"-5",   "1e3", "abc", "12abc", "100000000000000000000000", "18446744073709551616",
                                  "9223372036854775808", " 5", "5 ", "0x", "0x-1", "+5", "09"};
    for (const char* option : options)
        for (const char* value : values)
        {
            SCOPED_TRACE(std::string("-") + option + " [" + value + "]");
            callback = std::make_shared<FsCallback>(journal);
            job = std::make_shared<CTestKindFileSystemJob>();
            job->SetScanJobCallback(callback);
            CZuError error = Parse(Standard({std::string("-") + option, value}));
            ASSERT_TRUE(error.IsError());
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
            const std::string text = error.AsString(eErrorOutputText);
            EXPECT_NE(std::string::npos, text.find(std::string("Option -") + option + " has an invalid value [" + value + "]"))
                << text;
            EXPECT_EQ(0, job->RefTime());
            EXPECT_FALSE(Bag()->Exists("JO:isLastFullJobID"));
            EXPECT_FALSE(Bag()->Exists("lastSuccessfulJobID"));
        }

    // An option without its value is refused the same way.
    for (const char* option : options)
    {
        SCOPED_TRACE(option);
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        CZuError error = Parse(Standard({std::string("-") + option, "-incimage"}));
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find(std::string("Option -") + option + " has no value"));
    }
}

// A reference time later than the scan's start would take every change since for older than the
// last backup: refused wherever it is used, with both times logged.
TEST_F(FsJobTest, ReferenceTimeAfterTheScanStartIsRefused)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> options;
        const char* level;
        bool refused;
        int64_t refTime;  // the job's reference time when accepted
    } rows[] = {
        {"a second later", {"-r", "5001"}, "2", true, 0},
        {"the start itself", {"-r", "5000"}, "2", false, 5000},
        {"given as -ref", {"-ref", "0x1389"}, "2", true, 0},
        {"a full job takes none, so none is judged", {"-r", "5001"}, "1", false, 0},
        {"an ad-hoc job keeps it as the previous job's", {"-adhoc", "-r", "5001"}, "1", true, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        callback = std::make_shared<FsCallback>(journal);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        Bag()->Write("ScanStartTime", int64_t(5000));
        log.Clear();
        CZuError error = Parse(Standard(row.options, row.level));
        EXPECT_EQ(row.refused, error.IsError()) << error.AsString();
        if (row.refused)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
            EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("is later than the scan's start time [5000"))
                << error.AsString(eErrorOutputText);
            EXPECT_TRUE(log.HasPart(-1, "] is later than the scan's start time [5000, ")) << log.Dump();
            EXPECT_FALSE(Bag()->Exists("OnDemandAdHoc::PrevJobRefrenceTime"));
        }
        EXPECT_EQ(row.refTime, job->RefTime());
    }

    // Without a start time in the bag the scan starts now: a day ahead is refused.
    callback = std::make_shared<FsCallback>(journal);
    job = std::make_shared<CTestKindFileSystemJob>();
    job->SetScanJobCallback(callback);
    const std::string dayAhead = std::to_string(CTimeStamp::Now().AsUnixTime() + 86400);
    EXPECT_TRUE(FXErrorUtil::IsWin32(Parse(Standard({"-r", dayAhead})), FXWin32::kInvalidParameter));
}

// A reference time that needs more than 32 bits keeps them all: in the job, in the bag's
// "ReferenceTime", and for an ad-hoc job in the previous reference time (the next phase's "-r",
// NextPhaseArgumentsTest).
TEST_F(FsJobTest, ReferenceTimeKeepsAll64Bits)
{
    Bag()->Write("ScanStartTime", kStartBeyond32Bits);
    ASSERT_FALSE(Parse(Standard({"-r", std::to_string(kBeyond32Bits)})).IsError());
    EXPECT_EQ(kBeyond32Bits, job->RefTime());
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    int64_t llBag = 0;
    EXPECT_TRUE(Bag()->TryRead("ReferenceTime", llBag));
    EXPECT_EQ(kBeyond32Bits, llBag);
    uint32_t uCut = 0;
    EXPECT_FALSE(Bag()->TryRead("ReferenceTime", uCut)) << "read back as " << uCut;

    callback = std::make_shared<FsCallback>(journal);
    job = std::make_shared<CTestKindFileSystemJob>();
    job->SetScanJobCallback(callback);
    Bag()->Write("ScanStartTime", kStartBeyond32Bits);
    ASSERT_FALSE(Parse(Standard({"-adhoc", "-r", "0x100000001"})).IsError());
    EXPECT_EQ(0, job->RefTime());
    int64_t llPrevious = 0;
    EXPECT_TRUE(Bag()->TryRead("OnDemandAdHoc::PrevJobRefrenceTime", llPrevious));
    EXPECT_EQ(kBeyond32Bits, llPrevious);
}
