#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/CUnixSplitCollectFiles.h"
#include "support/CTempAgentHome.h"

// The split closes the file of a volume before it moves it aside and reads it back, and closes
// each part before it starts the next one. A close that fails leaves the name to whatever was
// there before (an earlier job's file, or nothing): the split fails instead of going on with it.
namespace
{
class FixedSplitOptions : public CPostProcessingOptions
{
public:
    explicit FixedSplitOptions(int n) : m_n(n) {}
    int GetCollectFileSplitCount() const override { return m_n; }

private:
    int m_n;
};

// The first rename of a collect file over this name fails (the commit of its close); every
// other rename is the system's.
std::string g_failingTarget;

int RenameFailingOnce(const char* from, const char* to)
{
    if (!g_failingTarget.empty() && g_failingTarget == to)
    {
        g_failingTarget.clear();
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

class CFailingCommit
{
public:
    explicit CFailingCommit(const std::string& target)
    {
        g_failingTarget = target;
        static const CAtomicFileWriter::SOps ops = {&::fsync, &RenameFailingOnce};
        CAtomicFileWriter::SetOpsForTest(&ops);
    }
    ~CFailingCommit()
    {
        CAtomicFileWriter::SetOpsForTest(nullptr);
        g_failingTarget.clear();
    }
};

const std::string kStart = std::string("*?") + "?";

struct FailedCloseCase
{
    const char* name;
    int failingNumber;       // the collect number whose close fails
    bool earlierFile;        // an earlier job's file holds the volume's name
    size_t lines;            // lines of 100 bytes, one part each
};

class SplitFailedClose : public ::testing::TestWithParam<FailedCloseCase>
{
};

TEST_P(SplitFailedClose, FailsTheSplit)
{
    const FailedCloseCase& c = GetParam();
    CTempAgentHome temp("wfsplitclose");
    ASSERT_FALSE(temp.Path().empty());
    auto factory = std::make_shared<CUnixFileNameFactory>(2, temp.Path());
    if (c.earlierFile)
        CTempAgentHome::WriteFile(factory->WorkUnitCollect(1), kStart + "/earlier|100\n");

    auto writer = std::make_shared<CFlatCollectFile>(1, factory->WorkUnitCollect(1), "w");
    for (size_t i = 0; i < c.lines; ++i)
        ASSERT_FALSE(writer->RawWriteItem(kStart + "/f" + std::to_string(i) + "|100", 100).IsError());
    std::list<COutputResources> records(1);
    records.back().m_nIndex = 1;
    records.back().m_strSourceVolume = "/vol";
    records.back().m_ptrCollectConsumer = writer;

    CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(int(c.lines)), factory, records, 1);
    CZuError error;
    {
        CFailingCommit failing(factory->WorkUnitCollect(c.failingNumber));
        error = split.Run();
    }
    ASSERT_TRUE(error.IsError()) << "the split went on after a failed close; part 1 holds ["
                                 << CTempAgentHome::ReadFile(factory->WorkUnitCollect(1)) << "]";
    EXPECT_NE(std::string::npos, error.AsString().find(factory->WorkUnitCollect(c.failingNumber))) << error.AsString();
    // No split configuration names parts the backup would not find whole.
    EXPECT_EQ("", CTempAgentHome::ReadFile(factory->CollectMap()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitFailedClose,
    ::testing::Values(
        // The volume's own file: without the failure the earlier job's file would be split instead.
        FailedCloseCase{"TheVolumesFile", 1, true, 2},
        // A finished part: without the failure its lines would be missing from the collect set.
        FailedCloseCase{"AFinishedPart", 2, false, 3}),
    [](const ::testing::TestParamInfo<FailedCloseCase>& info) { return std::string(info.param.name); });
}  // namespace

namespace
{
// The split configuration is read by the merge and by the backup phase: it is written whole
// (temporary name, synced, renamed), and a configuration that cannot be put in place fails the
// split with its name instead of leaving a part-written or earlier job's file there.
TEST(SplitConfiguration, AConfigurationThatCannotBeWrittenFailsTheSplit)
{
    struct Case
    {
        const char* name;
        bool failRename;         // the rename over "split_config" fails
        bool folderInPlace;      // a folder holds the name
    } cases[] = {
        {"rename fails", true, false},
        {"a folder in its place", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempAgentHome temp("wfsplitconfig");
        ASSERT_FALSE(temp.Path().empty());
        auto factory = std::make_shared<CUnixFileNameFactory>(2, temp.Path());
        const std::string strConfig = factory->CollectMap();
        if (c.folderInPlace)
        {
            std::filesystem::create_directories(strConfig);
            CTempAgentHome::WriteFile(strConfig + "/earlier", "1\n");
        }
        else
            CTempAgentHome::WriteFile(strConfig, "7 8 9\n");
        auto writer = std::make_shared<CFlatCollectFile>(1, factory->WorkUnitCollect(1), "w");
        for (int i = 0; i < 4; ++i)
            ASSERT_FALSE(writer->RawWriteItem(kStart + "/f" + std::to_string(i) + "|100", 100).IsError());
        std::list<COutputResources> records(1);
        records.back().m_nIndex = 1;
        records.back().m_strSourceVolume = "/vol";
        records.back().m_ptrCollectConsumer = writer;

        CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(2), factory, records, 1);
        CZuError error;
        {
            std::unique_ptr<CFailingCommit> failing(c.failRename ? new CFailingCommit(strConfig) : nullptr);
            error = split.Run();
        }
        ASSERT_TRUE(error.IsError()) << "the split succeeded without its configuration";
        EXPECT_NE(std::string::npos, error.AsString().find(strConfig)) << error.AsString();
        // Neither the earlier job's configuration nor a part of this one is left under the name.
        if (!c.folderInPlace)
        {
            EXPECT_FALSE(CTempAgentHome::Exists(strConfig)) << CTempAgentHome::ReadFile(strConfig);
        }
    }
}

TEST(SplitConfiguration, AnEarlierConfigurationIsReplacedWhole)
{
    CTempAgentHome temp("wfsplitconfig");
    ASSERT_FALSE(temp.Path().empty());
    auto factory = std::make_shared<CUnixFileNameFactory>(2, temp.Path());
    CTempAgentHome::WriteFile(factory->CollectMap(), "7 8 9\n3\n");
    auto writer = std::make_shared<CFlatCollectFile>(1, factory->WorkUnitCollect(1), "w");
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE(writer->RawWriteItem(kStart + "/f" + std::to_string(i) + "|100", 100).IsError());
    std::list<COutputResources> records(1);
    records.back().m_nIndex = 1;
    records.back().m_strSourceVolume = "/vol";
    records.back().m_ptrCollectConsumer = writer;
    CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(2), factory, records, 1);
    ASSERT_FALSE(split.Run().IsError());
    EXPECT_EQ("1 2 2\n", CTempAgentHome::ReadFile(factory->CollectMap()));
}
}  // namespace
