#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Base/CFileLineReader.h"
#include "ScratchFolder.h"

namespace
{
// A read that fails keeps what the system answered (a stream over a folder: EISDIR), so that a
// reader's caller reports that errno instead of a made-up one; a stream read to its end did not
// fail and has none.
TEST(FileLineReaderTest, AFailedReadKeepsTheSystemsErrno)
{
    ScratchFolder scratch;
    const std::string file = scratch / "lines";
    FILE* written = fopen(file.c_str(), "w");
    ASSERT_TRUE(written);
    fputs("one\ntwo\n", written);
    ASSERT_EQ(0, fclose(written));
    FILE* whole = fopen(file.c_str(), "r");
    ASSERT_TRUE(whole);
    {
        CFileLineReader reader(whole);
        std::string line;
        while (reader.Next(line))
        {
        }
        EXPECT_EQ(2u, reader.LineNumber());
        EXPECT_FALSE(reader.Failed());
        EXPECT_EQ(0, reader.ReadErrNo());
    }
    fclose(whole);

    const int fd = open(scratch.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_LE(0, fd);
    FILE* folder = fdopen(fd, "r");
    ASSERT_TRUE(folder);
    {
        CFileLineReader reader(folder);
        std::string line;
        EXPECT_FALSE(reader.Next(line));
        errno = 0;
        EXPECT_TRUE(reader.Failed());
        EXPECT_EQ(EISDIR, reader.ReadErrNo());
    }
    fclose(folder);
}
}  // namespace
