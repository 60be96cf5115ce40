// 7-Zip is found and checked as every program the agent runs. The test makes its own "7z" and
// "7zz" in folders of its own and puts only those on PATH: whether a real 7-Zip is installed
// plays no part.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Services/C7zip.h"
#include "periphery/DistributedEnvScope.h"
#include "support/CTempAgentHome.h"

namespace
{
// A stand-in for 7-Zip that writes its name and arguments, one a line, into `log`.
void WriteFake(const std::string& path, const std::string& log)
{
    CTempAgentHome::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + log + "'\n");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0755));
}
}  // namespace

// A "7z" its group may change is refused with an error naming it, and never passed over for the
// "7zz" of a later folder; once it is as it should be, the extraction runs it with its arguments.
// Without a "7z", the "7zz" runs.
TEST(SevenZipProgram, OnlyAProgramNobodyElseMayChangeRuns)
{
    CTempAgentHome base("skerro_7z");
    const std::string first = base.Path() + "/first";
    const std::string second = base.Path() + "/second";
    const std::string log = base.Path() + "/ran";
    ASSERT_EQ(0, ::mkdir(first.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(second.c_str(), 0755));
    WriteFake(first + "/7z", log);
    WriteFake(second + "/7zz", log);
    periphery::EnvScope path("PATH", first + ":" + second);

    ASSERT_EQ(0, ::chmod((first + "/7z").c_str(), 0775));
    {
        C7zip zip(base.Path(), 0);
        const CZuError error = zip.ExtractFilesFromArchive("/archives/a.7z", "/out");
        ASSERT_TRUE(error.IsError());
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kAccessDenied)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("Program [" + first + "/7z] is refused")) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString().find("writable by its group")) << error.AsString();
        EXPECT_FALSE(CTempAgentHome::Exists(log)) << CTempAgentHome::ReadFile(log);
    }

    ASSERT_EQ(0, ::chmod((first + "/7z").c_str(), 0755));
    {
        C7zip zip(base.Path(), 0);
        const CZuError error = zip.ExtractFilesFromArchive("/archives/a.7z", "/out");
        EXPECT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(first + "/7z\nx\n-y\n-bd\n-o/out\n--\n/archives/a.7z\n", CTempAgentHome::ReadFile(log));
    }

    ASSERT_EQ(0, ::unlink((first + "/7z").c_str()));
    {
        C7zip zip(base.Path(), 0);
        EXPECT_FALSE(zip.ExtractFilesFromArchive("/archives/b.7z", "/out").IsError());
        EXPECT_EQ(second + "/7zz\nx\n-y\n-bd\n-o/out\n--\n/archives/b.7z\n", CTempAgentHome::ReadFile(log));
    }
}
