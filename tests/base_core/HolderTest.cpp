/*
 * Checks the holders that own a descriptor, a stream or an array, then the string, memory and cast
 * helpers. The holder tests share one pattern: let a holder reset, close or go out of scope, then
 * ask the kernel or a counter of live objects whether the resource is gone. Resetting a holder to
 * what it already holds must keep the resource.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "Base/CAbortOperationCheck.h"
#include "Base/CZuString.h"
#include "Base/auto_fileptr.h"
#include "Base/auto_handle.h"
#include "Base/auto_ptr_array.h"
#include "Base/qdcast.h"

namespace
{
bool IsOpen(int fd)
{
    // F_GETFD fails on a closed descriptor and changes nothing on an open one. The kernel reuses
    // numbers, so the answer is about the number, not about one particular open().
    return fcntl(fd, F_GETFD) != -1;
}
}  // namespace

TEST(AutoHandleTest, ClosesOnResetAndDestructionButNotOnSelfReset)
{
    {
        auto_handle none;
        EXPECT_FALSE(none.is_valid());
        EXPECT_EQ(-1, none.get());
    }
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        auto_handle handle(fd);
        handle.reset(fd);  // the held descriptor again: kept open, not closed twice later
        EXPECT_TRUE(IsOpen(fd));
        EXPECT_EQ(fd, handle.get());
    }
    EXPECT_FALSE(IsOpen(fd));

    const int second = open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto_handle handle(second);
    // Opened while the second is still open, so it gets another number; otherwise the check below
    // would find this one under the old number.
    const int third = open("/dev/null", O_RDONLY | O_CLOEXEC);
    handle.reset(third);
    EXPECT_FALSE(IsOpen(second));
    // release() hands the descriptor back without closing it; __set then makes the holder its
    // owner again.
    EXPECT_EQ(third, handle.release());
    EXPECT_TRUE(IsOpen(third));
    handle.__set(third);
    EXPECT_EQ(0, handle.close());
    EXPECT_FALSE(IsOpen(third));
}

TEST(AutoHandleTest, DescriptorZeroIsValid)
{
    // Keeps the test program's standard input, which is put back at the end.
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    const int devnull = open("/dev/null", O_RDONLY);
    ASSERT_EQ(0, dup2(devnull, 0) < 0 ? -1 : 0);
    close(devnull);
    {
        // Zero is a real descriptor and -1 marks an empty holder. If 0 counted as empty, the
        // destructor would leave it open.
        auto_handle handle(0);
        EXPECT_TRUE(handle.is_valid());
    }
    EXPECT_FALSE(IsOpen(0));
    ASSERT_EQ(0, dup2(saved, 0));
    close(saved);
}

// GCC 12 at -O3 takes the destructor's check of the pointer that close() has cleared for a use
// after fclose; the code never touches the closed stream.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
TEST(AutoFileptrTest, ClosesOnceAndIgnoresSelfReset)
{
    {
        auto_fileptr none;
        EXPECT_FALSE(none.is_valid());
        EXPECT_EQ(&none, &none.reset());
    }
    FILE* file = tmpfile();
    ASSERT_TRUE(file);
    // The number is taken now, since fileno must not be called on a closed stream.
    const int fd = fileno(file);
    {
        auto_fileptr holder(file);
        holder.reset(file);  // the held file again: kept open
        EXPECT_TRUE(IsOpen(fd));
        EXPECT_EQ(file, holder.get());
    }
    EXPECT_FALSE(IsOpen(fd));
    auto_fileptr holder(tmpfile());
    EXPECT_EQ(0, holder.close());
    EXPECT_FALSE(holder.is_valid());
    EXPECT_FALSE(_dac_is_valid_fileptr(nullptr));
    EXPECT_TRUE(_dac_is_valid_handle(0));
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

namespace
{
// Number of Tracked objects alive: up in the constructor, down in the destructor, so it shows
// whether a whole array was destroyed.
int g_liveItems = 0;
struct Tracked
{
    Tracked() { ++g_liveItems; }
    ~Tracked() { --g_liveItems; }
};
}  // namespace

TEST(AutoPtrArrayTest, FreesOnResetButToleratesSelfReset)
{
    {
        auto_ptr_array<Tracked> array(new Tracked[3]);
        EXPECT_EQ(3, g_liveItems);
        array.reset(array.get());
        EXPECT_EQ(3, g_liveItems);
        // The new array is built before the old one goes: the count runs 3, 5, then 2.
        array.reset(new Tracked[2]);
        EXPECT_EQ(2, g_liveItems);
    }
    EXPECT_EQ(0, g_liveItems);
    auto_ptr_array<char> chars(new char[4]);
    chars[0] = 'x';
    EXPECT_TRUE(chars.is_valid());
    auto_ptr_array<void*> pointers;
    EXPECT_FALSE(pointers.is_valid());
}

TEST(CZuStringTest, NeverAnswersNull)
{
    CZuString empty;
    ASSERT_NE(nullptr, empty.c_str());
    EXPECT_STREQ("", empty.c_str());
    // A null source gives an empty string instead of a crash or a null answer.
    EXPECT_STREQ("", static_cast<const char*>(CZuString(static_cast<const char*>(nullptr))));
    CZuString text("abc");
    CZuString copy(text);
    copy.Append("def");
    // The source lies in the buffer that may have to grow, so it must stay readable until it is
    // copied: "abcdef" plus its first 3 characters makes 9.
    copy.Append(copy.c_str(), 3);  // part of itself
    EXPECT_STREQ("abc", text.c_str());
    EXPECT_STREQ("abcdefabc", copy.c_str());
    EXPECT_EQ(9u, copy.length());
    copy = "";
    EXPECT_STREQ("", copy.c_str());
    EXPECT_TRUE(copy.empty());
    // The length is kept beside the text: these 3 bytes hold a zero, where strlen would stop after
    // 1.
    EXPECT_TRUE(CZuString(std::string("x\0y", 3)) == CZuString("x\0y", 3));
    EXPECT_EQ(std::string("x\0y", 3), CZuString("x\0y", 3).ToString());
    CAutoMemory<char> memory;
    EXPECT_EQ(nullptr, memory.Ptr_const());
    // Allocating nothing succeeds with a null pointer, so the answer of Allocate tells success,
    // not the pointer.
    ASSERT_TRUE(memory.Allocate(0));
    EXPECT_EQ(nullptr, memory.Ptr_const());
}

TEST(QdcastTest, ConversionsForLogFormats)
{
    EXPECT_STREQ("(null)", qdcast::s(static_cast<const char*>(nullptr)));
    EXPECT_STREQ("x", qdcast::s("x"));
    // The int becomes a 32-bit unsigned value before it is widened; widening first would give
    // 18446744073709551615.
    EXPECT_EQ(4294967295ul, qdcast::lu<int>(-1));
    // toInt keeps the low 32 bits: 4294967296 is 2^32 and leaves 0, one less has all 32 bits set
    // and reads as -1.
    EXPECT_EQ(0, qdcast::toInt<unsigned long>(4294967296ul));
    EXPECT_EQ(-1, qdcast::toInt<unsigned long>(4294967295ul));
    EXPECT_EQ(65535l, qdcast::ld<unsigned short>(65535));
    EXPECT_EQ(18446744073709551615ull, qdcast::llu<long long>(-1));
    EXPECT_EQ(-1ll, qdcast::toLLong<unsigned long>(ULONG_MAX));
    EXPECT_EQ(4294967295ul, qdcast::toULong<unsigned int>(4294967295u));
    EXPECT_EQ(-7ll, qdcast::lld<long>(-7));
    EXPECT_EQ(5u, qdcast::u(5));
}

TEST(CAbortOperationCheckTest, BaseNeverAborts)
{
    CAbortOperationCheck check;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(check.IsAborted());
}
