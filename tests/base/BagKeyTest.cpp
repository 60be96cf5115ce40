#include <gtest/gtest.h>

#include <list>
#include <string>

#include "Base/BagKey.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
const BagKey<uint32_t> kCount{"Count"};
const BagKey<int64_t> kJob{"jobid"};
const BagKey<std::string> kPath{"Path"};
const BagKey<boost::any> kPaths{"Paths"};
} // namespace

// A typed write stores the key's own kind, whatever narrower integer the caller held, so that
// every reader of the key finds its kind; text keys take literals.
TEST(BagKeyTest, WritesStoreTheKeysKind)
{
    CBag bag;
    kCount.Write(bag, uint16_t(7));
    kJob.Write(bag, int32_t(-3));
    kPath.Write(bag, "/data");
    kPaths.Write(bag, std::list<std::string>{"/a", "/b"});
    const struct
    {
        const char* key;
        CBag::EKind kind;
    } kinds[] = {{"Count", CBag::eUInt32}, {"jobid", CBag::eInt64}, {"Path", CBag::eString}, {"Paths", CBag::eAny}};
    for (const auto& k : kinds)
    {
        CBag::EKind kind = CBag::eBool;
        ASSERT_TRUE(bag.GetKind(k.key, kind)) << k.key;
        EXPECT_EQ(k.kind, kind) << k.key;
    }
    uint64_t ullCount = 0;
    EXPECT_TRUE(kCount.TryRead(bag, ullCount));
    EXPECT_EQ(7u, ullCount);
    EXPECT_EQ(-3, kJob.ReadOr(bag, 0));
    EXPECT_EQ("/data", kPath.ReadOr(bag, std::string()));
    boost::any paths;
    ASSERT_FALSE(kPaths.Read(bag, paths).IsError());
    ASSERT_NE(nullptr, boost::any_cast<std::list<std::string>>(&paths));
    EXPECT_EQ(2u, boost::any_cast<std::list<std::string>>(paths).size());
    EXPECT_TRUE(kPaths.Exists(bag));
    ASSERT_FALSE(kPaths.Remove(bag).IsError());
    EXPECT_FALSE(kPaths.Exists(bag));
}

// The read of a key that must be present fails naming the key; the reads of keys the job runs
// without keep their fallback: no key, no bag, or a value of another kind written through the
// string-keyed calls (which typed keys cannot do).
TEST(BagKeyTest, FailedReadsNameTheKeyOrKeepTheFallback)
{
    CBag bag;
    int64_t llJob = 5;
    CZuError error = kJob.Read(bag, llJob);
    ASSERT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNotFound));
    EXPECT_NE(std::string::npos, error.AsString().find("jobid"));
    EXPECT_EQ(5, llJob);

    bag.Write("jobid", std::string("12"));
    error = kJob.Read(bag, llJob);
    ASSERT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData));
    EXPECT_NE(std::string::npos, error.AsString().find("jobid"));
    EXPECT_EQ(9, kJob.ReadOr(bag, 9));

    CBagPtr ptrNone;
    EXPECT_EQ(4u, kCount.ReadOr(ptrNone, 4));
    uint32_t uCount = 6;
    EXPECT_FALSE(kCount.TryRead(ptrNone, uCount));
    EXPECT_EQ(6u, uCount);
    bag.Write("Count", uint64_t(1) << 40);  // does not fit the key's kind
    EXPECT_EQ(4u, kCount.ReadOr(bag, 4));
}
