// A work file named relative to the working folder ("bitmap.bmp", "out/x.qdf") is written as one
// named by its full path: the writer's own temporary file is not taken for a stale one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <sys/stat.h>

#include "Base/CAtomicFileWriter.h"
#include "support/CTempAgentHome.h"

TEST(WorkFileRelativeName, IsWrittenInTheWorkingFolder)
{
    CTempAgentHome home("skerro_relative", "");
    ASSERT_EQ(0, ::mkdir((home.Path() + "/out").c_str(), 0700));
    char previous[PATH_MAX];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    ASSERT_EQ(0, ::chdir(home.Path().c_str()));
    for (const char* name : {"bitmap.bmp", "out/x.qdf", "./y.qdf"})
    {
        CZuError error = CAtomicFileWriter::WriteWholeFile(name, "line\n", 0640);
        EXPECT_FALSE(error.IsError()) << name << ": " << error.AsString();
        EXPECT_EQ("line\n", CTempAgentHome::ReadFile(home.Path() + "/" + name)) << name;
    }
    ASSERT_EQ(0, ::chdir(previous));
}
