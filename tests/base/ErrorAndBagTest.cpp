/*
 * Exercises CZuError, which gathers a frame with each Push on its way up the calls, and CBag,
 * which keeps values of several kinds under string keys and returns a CZuError when a read fails.
 * The error tests build errors through FXErrorUtil, push them or pass them on as causes, then look
 * at kind, number and text. The bag tests write a value as one kind, read it as another, and check
 * both the result and the caller's variable. Each test builds its own errors and bags, so their
 * order does not matter.
 */
#include <cerrno>
#include <gtest/gtest.h>

#include <thread>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"

namespace
{
CZuError Innermost() { return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "bad value %d", 7); }
CZuError Middle()
{
    CZuError e = Innermost();
    if (e.IsError())
        return e.Push(FXLOC, "middle");
    return CZuError::Success();
}
// Pushes a place without a text: the full rendering names this function, but the text-only form
// gains nothing from it.
CZuError Outer()
{
    CZuError e = Middle();
    if (e.IsError())
        return e.Push(FXLOC);
    return CZuError::Success();
}
} // namespace

TEST(CZuErrorTest, SuccessIsFreeAndNotAnError)
{
    CZuError a, b = CZuError::Success();
    // The braces copy a and b into a list, so copies of a success are checked here too.
    for (const CZuError& e : {a, b})
    {
        EXPECT_FALSE(e.IsError());
        EXPECT_TRUE(!e);
        EXPECT_EQ(0, e.GetErrorCode());
        EXPECT_FALSE(e.GetDetail());
    }
}

TEST(CZuErrorTest, PushedThroughThreeCallsRendersEveryFrame)
{
    CZuError e = Outer();
    ASSERT_TRUE(e.IsError());
    EXPECT_FALSE(!e);
    std::string text = e.AsString();
    EXPECT_NE(std::string::npos, text.find("[Win32 87]"));
    EXPECT_NE(std::string::npos, text.find("Innermost"));
    EXPECT_NE(std::string::npos, text.find("Middle"));
    EXPECT_NE(std::string::npos, text.find("Outer"));
    EXPECT_NE(std::string::npos, text.find("bad value 7"));
    // The text-only form joins the texts from the innermost frame outwards and leaves out places
    // and numbers.
    EXPECT_EQ("bad value 7: middle", e.AsString(eErrorOutputText));
    EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kInvalidParameter));
}

TEST(CZuErrorTest, CopiesShareFramesUntilOnePushes)
{
    CZuError a = Innermost();
    CZuError b;
    b = a;
    EXPECT_EQ(a.GetErrorCode(), b.GetErrorCode());
    EXPECT_EQ(a.AsString(), b.AsString());
    // From this push on b needs frames of its own; if it still shared them, the text would turn up
    // in a as well.
    b.Push(FXLOC, "only in b");
    EXPECT_EQ(std::string::npos, a.AsString().find("only in b"));
    EXPECT_NE(std::string::npos, b.AsString().find("only in b"));
}

namespace
{
// One way to make an error and what must be read back from it. The maker is a plain function
// pointer, so its lambdas cannot capture anything. The number is signed and 64 bits wide to hold
// both -5 and 0x13000359.
struct KindRow
{
    const char* name;
    CZuError (*make)();
    bool win32, errNo, event;
    int64_t number;
};

// Lets gtest print a row by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const KindRow& row) { return out << row.name; }

const KindRow kKindRows[] = {
    {"Win32", [] { return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound); }, true, false, false, 1168},
    {"ErrNo", [] { return FXErrorUtil::ErrorErrNo(FXLOC, ENAMETOOLONG); }, false, true, false, 36},
    {"QDResult", [] { return FXErrorUtil::ErrorQDResult(FXLOC, -5); }, false, false, false, -5},
    {"EventMessage13", [] { return FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kScanFailedWithText); }, false, false, true, 0x13000359},
    {"EventMessage11", [] { return FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNothingToBackUpContentFailed); }, false, false, true, 0x1100008a},
    {"LargeWin32", [] { return FXErrorUtil::ErrorWin32(FXLOC, 0xFFFFFF); }, true, false, false, 0xFFFFFF},
};

class CZuErrorKinds : public ::testing::TestWithParam<KindRow>
{
};
} // namespace

TEST_P(CZuErrorKinds, KindAndEventMessageMask)
{
    const KindRow& r = GetParam();
    const CZuError error = r.make();
    EXPECT_TRUE(error.IsError());
    EXPECT_EQ(r.win32, FXErrorUtil::IsWin32(error));
    EXPECT_EQ(r.errNo, FXErrorUtil::IsErrNo(error));
    // The mask looks at bits 26 and 27 of the code: an event message has bit 27 set and bit 26
    // clear. The largest Win32 row, 0xFFFFFF, fills only bits 0 to 23 and so must not be taken for
    // one.
    EXPECT_EQ(r.event, ((error.GetErrorCode() >> 16) & 0xC00) == 0x800);
    EXPECT_EQ(r.number, FXErrorUtil::GetNumber(error));
    EXPECT_EQ(r.event ? uint32_t(r.number) : 0u, FXErrorUtil::GetEventMessage(error));
}

// The row names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Errors, CZuErrorKinds, ::testing::ValuesIn(kKindRows),
                         [](const ::testing::TestParamInfo<KindRow>& info) { return std::string(info.param.name); });

// An error that carries its cause keeps its own kind and number, and reads from the cause up:
// the cause's texts, with what its kind and number say where that is not in its text already.
TEST(CZuErrorTest, CausedByKeepsTheCausesTextsAndWhatItsNumberSays)
{
    struct Row
    {
        const char* name;
        CZuError cause;
        const char* text;  // the whole error's text
    };
    // Three frames, of which the middle one has no text; it must not leave an empty piece between
    // the colons.
    CZuError pushed = FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "Cannot read content path [/data]");
    pushed.Push(FXLOC).Push(FXLOC, "Work unit [/data] failed");
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNoContent);
    event << "x";
    // An errno is spelt out even beside a text, while a Win32 number appears only when the cause
    // has no text, as in "Win32 5".
    const Row rows[] = {
        {"errno with text", pushed,
         "No such file or directory (errno 2): Cannot read content path [/data]: Work unit [/data] failed: scan failed"},
        {"Win32 with text", FXErrorUtil::ErrorWin32(FXLOC, FXEventId::kMaxScanRetries, "Scan exceeds max scan retries!"),
         "Scan exceeds max scan retries!: scan failed"},
        {"Win32 without text", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied), "Win32 5: scan failed"},
        {"status without text", FXErrorUtil::ErrorQDResult(FXLOC, -1), "status -1: scan failed"},
        {"event message", event, "event message 0x1100000B \"x\": scan failed"},
        {"no cause", CZuError::Success(), "scan failed"},
    };
    for (const Row& row : rows)
    {
        // The new error's own formatted text comes last, after the cause's; with a success as
        // cause it stands alone.
        const CZuError error = FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, row.cause, "scan %s", "failed");
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << row.name;
        EXPECT_EQ(row.text, error.AsString(eErrorOutputText)) << row.name;
        // The cause itself is not changed.
        EXPECT_EQ(std::string::npos, row.cause.AsString().find("scan failed")) << row.name;
    }
}

TEST(CZuErrorTest, TextArgumentsIncludingNull)
{
    CZuError e = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kScanFailedWithText);
    // A null text counts as an empty argument and keeps its place, so later arguments would not
    // move up.
    e << "CLIENTSCAN" << (const char*)nullptr;
    auto args = FXErrorUtil::GetArguments(e);
    ASSERT_EQ(2u, args.size());
    EXPECT_EQ("CLIENTSCAN", args[0]);
    EXPECT_EQ("", args[1]);
}

TEST(CBagTest, IntegerKindsConvertWhenTheValueFits)
{
    CBag bag;
    bag.Write("u32", uint32_t(12));
    // 4000000000 lies between the largest int32_t, 2147483647, and the largest uint32_t,
    // 4294967295, so it reads into the unsigned kind and fails for the signed one, whatever the
    // width it was stored with.
    bag.Write("u64", uint64_t(4000000000ull));
    bag.Write("neg", int32_t(-3));
    int32_t i32 = -1;
    EXPECT_FALSE(bag.Read("u32", i32).IsError());
    EXPECT_EQ(12, i32);
    uint32_t u32 = 0;
    EXPECT_FALSE(bag.Read("u64", u32).IsError());
    EXPECT_EQ(4000000000u, u32);
    // A value the bag does not hold, to show that the failed read leaves the variable alone.
    i32 = 5;
    CZuError e = bag.Read("u64", i32);
    EXPECT_TRUE(FXErrorUtil::IsWin32(e, FXWin32::kInvalidData));
    EXPECT_EQ(5, i32);
    uint64_t u64 = 9;
    // A negative value must fail here and not wrap round to 18446744073709551613.
    EXPECT_TRUE(FXErrorUtil::IsWin32(bag.Read("neg", u64), FXWin32::kInvalidData));
    EXPECT_EQ(9u, u64);
    int64_t i64 = 0;
    EXPECT_FALSE(bag.Read("neg", i64).IsError());
    EXPECT_EQ(-3, i64);
}

TEST(CBagTest, MissingKeyAndKindMismatchAreErrorValues)
{
    CBag bag;
    bag.Write("text", std::string("yes"));
    // A typed read looks inside a stored any: the bool it holds can be read as bool but not as
    // text. ReadAny works the other way and wraps a plainly written value.
    bag.WriteAny("anyBool", boost::any(true));
    bool b = false;
    EXPECT_TRUE(FXErrorUtil::IsWin32(bag.Read("missing", b), FXWin32::kNotFound));
    EXPECT_TRUE(FXErrorUtil::IsWin32(bag.Read("text", b), FXWin32::kInvalidData));
    EXPECT_FALSE(bag.Read("anyBool", b).IsError());
    EXPECT_TRUE(b);
    std::string s;
    EXPECT_TRUE(FXErrorUtil::IsWin32(bag.Read("anyBool", s), FXWin32::kInvalidData));
    boost::any a;
    EXPECT_FALSE(bag.ReadAny("text", a).IsError());
    EXPECT_EQ("yes", boost::any_cast<std::string>(a));
    auto keys = bag.allKeys();
    // The keys come back sorted, not in the order of writing, as "text" was written first.
    EXPECT_EQ((std::vector<std::string>{"anyBool", "text"}), keys);
}

// Each thread writes its own key, reads its neighbour's (thread 3 reads k0) and writes one key
// common to them all. The read's result is ignored because the neighbour may not have written yet.
// After the joins k0 to k3 and "shared" make 5 keys.
TEST(CBagTest, ConcurrentReadersAndWriters)
{
    CBag bag;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&bag, t] {
            for (int i = 0; i < 2000; ++i)
            {
                bag.Write("k" + std::to_string(t), int64_t(i));
                int64_t v = 0;
                bag.TryRead("k" + std::to_string((t + 1) % 4), v);
                bag.Write("shared", std::string("x"));
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(5u, bag.Size());
}

// TryRead answers exactly where Read succeeds, with the same value, and leaves the value
// untouched where Read fails (missing key, other kind, a value that does not fit).
TEST(CBagTest, TryReadAgreesWithReadForEveryKindAndReader)
{
    CBag bag;
    bag.Write("bool", true);
    bag.Write("i32", int32_t(-7));
    bag.Write("u32", uint32_t(4000000000u));
    bag.Write("i64", int64_t(-5000000000ll));
    // Above the largest int64_t, 9223372036854775807, so a signed 64-bit read has to fail.
    bag.Write("u64", uint64_t(18000000000000000000ull));
    bag.Write("text", std::string("value"));
    bag.WriteAny("anyInt", boost::any(42));
    bag.WriteAny("anyBool", boost::any(false));
    bag.WriteAny("anyText", boost::any(std::string("held")));
    const char* const keys[] = {"bool", "i32", "u32", "i64", "u64", "text", "anyInt", "anyBool", "anyText", "missing"};

    // Reads one key both ways into two copies of the sentinel. The sentinel's type picks the kind
    // to read, and its value shows whether a failed read wrote anything.
    auto agree = [&bag](const char* key, auto sentinel) {
        auto byRead = sentinel;
        auto byTry = sentinel;
        const bool bRead = !bag.Read(key, byRead).IsError();
        const bool bTry = bag.TryRead(std::string_view(key), byTry);
        EXPECT_EQ(bRead, bTry) << key;
        EXPECT_EQ(byRead, byTry) << key;
        if (!bTry)
        {
            EXPECT_EQ(sentinel, byTry) << key;
        }
    };
    for (const char* key : keys)
    {
        SCOPED_TRACE(key);
        // With true as the sentinel, the false held by "anyBool" shows that a value was really
        // read.
        agree(key, true);
        agree(key, int32_t(11));
        agree(key, uint32_t(11));
        agree(key, int64_t(11));
        agree(key, uint64_t(11));
        // int64_t may be long, which is a different type from long long even at the same width, so
        // both spellings are tried.
        agree(key, (long long)11);
        agree(key, (unsigned long long)11);
        agree(key, std::string("untouched"));
    }
    int32_t n = 0;
    EXPECT_TRUE(bag.TryRead("anyInt", n));
    EXPECT_EQ(42, n);
    CBag empty;
    bool b = true;
    EXPECT_FALSE(empty.TryRead("bool", b));
    EXPECT_TRUE(b);
}
