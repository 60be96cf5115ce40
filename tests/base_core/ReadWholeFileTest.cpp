#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "ScratchFolder.h"

// The shared whole-file reader: regular files only, links in its place refused, FIFOs never
// waited on, and the size cap honoured.
TEST(ReadWholeFile, ReadsRegularFilesAndRefusesEverythingElse)
{
    ScratchFolder scratch;
    const std::string plain = scratch / "plain";
    std::ofstream(plain, std::ios::binary) << std::string("line one\nline two\n");
    ASSERT_EQ(0, symlink(plain.c_str(), (scratch / "link").c_str()));
    ASSERT_EQ(0, mkfifo((scratch / "fifo").c_str(), 0600));
    ASSERT_EQ(0, mkdir((scratch / "folder").c_str(), 0700));

    std::string text = "old content";
    CZuError e = FXFile::ReadWholeFile(plain, text);
    ASSERT_FALSE(e.IsError()) << e.AsString();
    EXPECT_EQ("line one\nline two\n", text);

    // A file over the cap is refused, never cut short; exactly the cap is fine.
    e = FXFile::ReadWholeFile(plain, text, 8);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(e, EFBIG)) << e.AsString();
    EXPECT_EQ("line one\nline two\n", text);
    e = FXFile::ReadWholeFile(plain, text, 18);
    ASSERT_FALSE(e.IsError()) << e.AsString();
    EXPECT_EQ("line one\nline two\n", text);

    EXPECT_TRUE(FXErrorUtil::IsWin32(FXFile::ReadWholeFile(scratch / "missing", text), FXWin32::kFileNotFound));
    EXPECT_TRUE(FXErrorUtil::IsErrNo(FXFile::ReadWholeFile(scratch / "link", text), ELOOP));
    EXPECT_TRUE(FXErrorUtil::IsWin32(FXFile::ReadWholeFile(scratch / "fifo", text), FXWin32::kInvalidData));
    EXPECT_TRUE(FXErrorUtil::IsWin32(FXFile::ReadWholeFile(scratch / "folder", text), FXWin32::kInvalidData));
}

TEST(ReadWholeFile, EmptyFileGivesEmptyText)
{
    ScratchFolder scratch;
    std::ofstream(scratch / "empty");
    std::string text = "stale";
    ASSERT_FALSE(FXFile::ReadWholeFile(scratch / "empty", text).IsError());
    EXPECT_EQ("", text);
}
