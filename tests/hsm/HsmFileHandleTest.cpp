// Handles of one file in the kernel's two generic forms (XFS gives the 64-bit one mounted without
// inode32, the 32-bit one with it) name the same file; another inode or generation, or a handle of
// another form that differs, does not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Platform/HSM/CHsmFileHandle.h"

namespace
{
// A handle of a generic form: the inode in 32 or 64 bits, the generation, in the machine's order.
CHsmFileHandle Generic(int type, uint64_t inode, uint32_t generation)
{
    CHsmFileHandle handle;
    handle.nType = type;
    if (type == 1 || type == 2)
    {
        const uint32_t inode32 = uint32_t(inode);
        handle.strBytes.assign(reinterpret_cast<const char*>(&inode32), sizeof(inode32));
    }
    else
        handle.strBytes.assign(reinterpret_cast<const char*>(&inode), sizeof(inode));
    handle.strBytes.append(reinterpret_cast<const char*>(&generation), sizeof(generation));
    return handle;
}

CHsmFileHandle Other(int type, const std::string& bytes)
{
    CHsmFileHandle handle;
    handle.nType = type;
    handle.strBytes = bytes;
    return handle;
}
}  // namespace

TEST(HsmFileHandle, TheSameInodeAndGenerationInEitherGenericFormIsTheSameFile)
{
    struct Row
    {
        const char* name;
        CHsmFileHandle a;
        CHsmFileHandle b;
        bool bSame;
    };
    const Row rows[] = {
        {"64-bit and 32-bit form of one file", Generic(0x81, 131, 0xa6f38975), Generic(1, 131, 0xa6f38975), true},
        {"with the parent's part", Generic(0x82, 131, 7), Generic(1, 131, 7), true},
        {"another generation", Generic(0x81, 131, 7), Generic(1, 131, 8), false},
        {"another inode", Generic(0x81, 131, 7), Generic(1, 132, 7), false},
        {"an inode beyond 32 bits", Generic(0x81, (uint64_t(1) << 32) + 131, 7), Generic(1, 131, 7), false},
        {"another form, the same bytes", Other(0x4d, "abcdefghijklmnopqrst"), Other(0x4d, "abcdefghijklmnopqrst"), true},
        {"another form, other bytes", Other(0x4d, "abcdefghijklmnopqrst"), Other(0x4d, "abcdefghijklmnopqrsu"), false},
        {"a generic form and another", Generic(1, 131, 7), Other(0x4d, Generic(1, 131, 7).strBytes), false},
        {"a generic form cut short", Generic(0x81, 131, 7), Other(0x81, Generic(0x81, 131, 7).strBytes.substr(0, 10)), false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.bSame, row.a.SameFile(row.b));
        EXPECT_EQ(row.bSame, row.b.SameFile(row.a));
    }
}
