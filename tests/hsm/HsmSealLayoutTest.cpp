// A seal's line reads back as the layout it was written in: with the stub's file handle the fifth,
// without one (a file system that gives no handles) the fourth, and a fifth field that is no handle
// makes the seal unreadable rather than a seal without a handle.
#include <gtest/gtest.h>

#include <string>

#include "Platform/HSM/CHsmSeal.h"

namespace
{
CHsmSeal SampleSeal()
{
    CHsmSeal seal;
    seal.device = 2049;
    seal.inode = 13;
    seal.size = 20000;
    seal.mtime = {946684800, 5};
    seal.ctime = {946684801, 6};
    seal.ref1 = 2;
    seal.ref2 = 98;
    seal.ref3 = 1;
    seal.owner = 1000;
    seal.markSum = std::string(64, 'a');
    seal.dataSum = std::string(64, 'b');
    seal.dataBytes = 4096;
    seal.copySum = std::string(64, 'c');
    seal.volume = "uf708423120314e22ae44c500e332882e";
    return seal;
}
}  // namespace

TEST(HsmSealLayout, HandleDecidesTheLayoutAndReadsBack)
{
    const struct
    {
        const char* name;
        std::string handleField;  // empty: no handle taken
        bool bReads;
        CHsmSeal::ELayout layout;
    } rows[] = {
        {"with a handle", "1.0d00000067452301", true, CHsmSeal::eLayoutHandle},
        {"without a handle", "", true, CHsmSeal::eLayoutVolume},
        {"a handle field that is no handle", "1.0d0g", false, CHsmSeal::eLayoutHandle},
        {"an empty handle field", "-", false, CHsmSeal::eLayoutHandle},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        CHsmSeal written = SampleSeal();
        std::string text;
        if (row.handleField.empty() || row.bReads)
        {
            ASSERT_TRUE(row.handleField.empty() || CHsmFileHandle::Parse(row.handleField, written.handle));
            text = written.Text();
        }
        else
            text = SampleSeal().Text().substr(0, SampleSeal().Text().size() - 1) + "\t" + row.handleField + "\n";
        CHsmSeal read;
        ASSERT_EQ(row.bReads, CHsmSeal::Parse(text, read)) << text;
        if (!row.bReads)
            continue;
        EXPECT_EQ(row.layout, read.layout);
        EXPECT_TRUE(read.handle == written.handle);
        EXPECT_EQ(written.volume, read.volume);
        EXPECT_EQ(written.copySum, read.copySum);
        EXPECT_EQ(text, read.Text()) << "the seal does not write back as it was read";
    }
}
