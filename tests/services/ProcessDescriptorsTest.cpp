// A program the agent starts sees only its standard descriptors: whatever else the agent holds,
// marked close-on-exec or not (a work file, an open folder of a walk, a pipe), stays with the
// agent. During an impersonated scan the program runs with the user's ids.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Platform/Services/QdProcess.h"

namespace
{
// The descriptors the shell that QdProcess starts holds, as its own child lists them.
std::string StartedDescriptors(bool bThroughShell)
{
    std::string out, err;
    const int code = bThroughShell ? QdProcess::system("ls /proc/$$/fd", out, err)
                                   : QdProcess::run({"/bin/sh", "-c", "ls /proc/$$/fd"}, out, err);
    EXPECT_EQ(0, code) << err;
    return out;
}
}  // namespace

TEST(ServicesProcessDescriptors, AStartedProgramSeesOnlyItsStandardDescriptors)
{
    // Held the way a careless part of the agent would hold them: without close-on-exec, one of
    // them at a high number.
    const int file = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    const int high = ::fcntl(file, F_DUPFD, 200);
    ASSERT_GE(high, 200);
    int pipe[2];
    ASSERT_EQ(0, ::pipe(pipe));
    const int marked = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(marked, 0);
    for (const bool bThroughShell : {true, false})
    {
        SCOPED_TRACE(bThroughShell ? "QdProcess::system" : "QdProcess::run");
        EXPECT_EQ("0\n1\n2\n", StartedDescriptors(bThroughShell));
    }
    for (int fd : {file, high, pipe[0], pipe[1], marked})
        ::close(fd);
}
