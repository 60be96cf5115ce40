/*
 * Checks how hard-link collect files are split or regrouped into numbered parts, by the plain
 * manager and by the v2 one. A test inserts records with made-up inode, device and size numbers,
 * runs SplitHCollectFile, and then compares the part files, the split configuration, the log or
 * the temporary files. Both managers are set up on the same results folder and base name, so a
 * test works with one of them, or with one after the other.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "Scan/Unix/HCollectLine.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"
#include "hardlinks/HardLinkTestSupport.h"

using namespace hardlinktest;

namespace
{
// A manager of the plain kind (the base split) whose state the tests read.
class CPlainManager : public HardLinkManager
{
public:
    unsigned long long Bytes() const { return m_ullHardLinkBytes; }
};

class HardLinkSplitTest : public CHardLinkFixture
{
protected:
    // The base fixture has already made the results folder and switched the process-wide feature
    // off, so it is enabled here before either manager is initialised.
    HardLinkSplitTest()
    {
        EXPECT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
        EXPECT_FALSE(plain.initHardLinkManager(results, "CollectInc").IsError());
        EXPECT_FALSE(v2.initHardLinkManager(results, "CollectInc").IsError());
        v2.SetPutAllFilesIntoCollect(true);
    }
    // Records a path of a file given by its numbers (device 7 unless given).
    static void Add(HardLinkManager& manager, unsigned int n, const std::string& path, uint64_t ino, int64_t size,
                    uint64_t dev = 7)
    {
        // A failed ASSERT_TRUE leaves only this helper, and the test goes on. The change time is
        // always 1.
        ASSERT_TRUE(manager.InsertEntryInHCollectFile(n, path, "", Status(ino, dev, 1, size)));
    }
    // The paths of the records of a hard-link collect file or part, "|" between files.
    std::string Content(const std::string& strName)
    {
        std::string text;
        uint64_t lastIno = 0, lastDev = 0;
        bool first = true;
        for (const std::string& line : Lines(Result(strName)))
        {
            std::vector<std::string> fields;
            parseHCollectLine(line, fields);
            if (fields.size() != 6)
                continue;
            const uint64_t ino = std::stoull(fields[1]);
            const uint64_t dev = std::stoull(fields[2]);
            if (!first)
                text += (ino == lastIno && dev == lastDev) ? " " : "|";
            text += fields[5];
            lastIno = ino;
            lastDev = dev;
            first = false;
        }
        return text;
    }
    // The text is compared whole, so the space after each number counts too: "5 2 " is collect
    // number 5 with its records in part 2, and "4 " a number with no part.
    std::string Config() { return CTempAgentHome::ReadFile(Result("HCollect_split_config")); }

    CPlainManager plain;
    CTestManager v2;
};

TEST_F(HardLinkSplitTest, PlainSplitWithoutRecordsWritesALinePerResource)
{
    // With no records the size total is 0, and 0 over 4 parts gives the limit 0 in the log.
    // Numbers 1 and 2 still get their lines.
    EXPECT_TRUE(plain.SplitHCollectFile(2, true, 4));
    EXPECT_EQ("1 \n2 \n", Config());
    EXPECT_TRUE(log.Has(2, "+++NO HARD LINK FILES FOR COLLECT FILE 2 +++++."));
    EXPECT_TRUE(log.Has(0, "+++Size Limit For Hard Link Collect File Splitting is 0."));
    EXPECT_FALSE(Exists(Result("HCollectInc1.qdf")));
}

TEST_F(HardLinkSplitTest, PlainRegroupingKeepsTheFirstPathOfEachFile)
{
    Add(plain, 1, "/b1", 20, 5);
    Add(plain, 1, "/a1", 10, 5);
    Add(plain, 1, "/b2", 20, 5);
    Add(plain, 1, "/b3", 20, 5);
    Add(plain, 3, "/c", 30, 0);
    // A part an interrupted split left behind is not carried into this one.
    CTempAgentHome::WriteFile(Result("HCollectInc1.tmp"), "# /\n# 99 7 1 1 /stale\n");
    // Inode 10 was added after inode 20 but comes out first, and /b2 and /b3 are dropped as
    // further names of /b1. Number 2 has no records and gets a bare line.
    EXPECT_TRUE(plain.SplitHCollectFile(3, false, 0));
    EXPECT_EQ("/a1|/b1", Content("HCollectInc1.qdf"));
    EXPECT_EQ("/c", Content("HCollectInc3.qdf"));
    EXPECT_EQ("1 1 \n2 \n3 3 \n", Config());
    EXPECT_FALSE(Exists(Result("HCollectInc1.tmp")));
    EXPECT_EQ(0u, plain.GetTotalSize());
    // A second split appends its lines after the first one's.
    EXPECT_TRUE(plain.SplitHCollectFile(1, false, 0));
    EXPECT_EQ("1 1 \n2 \n3 3 \n1 1 \n3 3 \n", Config());
}

TEST_F(HardLinkSplitTest, PlainSizeSplitNumbersPartsAcrossCollectNumbers)
{
    Add(plain, 2, "/two", 10, 8);
    Add(plain, 5, "/five", 11, 8);
    // One part is asked for, yet two come out, because a part does not span collect numbers. Part
    // 2 holds the record of number 5 and takes the place of the HCollectInc2.qdf that held /two.
    EXPECT_TRUE(plain.SplitHCollectFile(5, true, 1));
    EXPECT_EQ("1 \n2 1 \n3 \n4 \n5 2 \n", Config());
    EXPECT_EQ("/two", Content("HCollectInc1.qdf"));
    EXPECT_EQ("/five", Content("HCollectInc2.qdf"));
    EXPECT_EQ("/five", Content("HCollectInc5.qdf"));  // left as the scan wrote it, named by no line
    EXPECT_EQ(16u, plain.GetTotalSize());
}

TEST_F(HardLinkSplitTest, AFailedMoveIsCriticalAndRemovesTheTable)
{
    Add(plain, 2, "/two", 10, 8);
    // A file cannot be renamed over a folder, so moving the finished HCollectInc1.tmp into place
    // fails.
    std::filesystem::create_directories(Result("HCollectInc1.qdf/busy"));
    try
    {
        plain.SplitHCollectFile(2, true, 1);
        FAIL() << "the part was moved over a folder";
    }
    catch (const HardLinkManagerCriticalException& exception)
    {
        EXPECT_STREQ("Could not create hard link split config file.", exception.what());
    }
    EXPECT_FALSE(Exists(Result("hardLinks.dat")));
    EXPECT_TRUE(Exists(Result("HCollectInc1.tmp")));
    EXPECT_TRUE(log.HasPart(0, "HCollectFile DEBUG:Could not rename the file " + Result("HCollectInc1.tmp")));
}

TEST_F(HardLinkSplitTest, RegroupingInPlaceKeepsEveryPathAndCountsRecordsAndSizes)
{
    Add(v2, 1, "/b1", 20, 5);
    Add(v2, 1, "/a1", 10, 3);
    Add(v2, 1, "/b2", 20, 5);
    Add(v2, 1, "/d1", 10, 4, 8);  // same inode, other device: another file
    Add(v2, 4, "/e", 50, 0);
    Add(v2, 4, "/e2", 50, 0);
    // Numbers without records get no line here, although 9 is passed. /b1 and /b2 are two records
    // of one file, so the total is 3 + 4 + 5 = 12 while the count for number 1 is 4.
    EXPECT_TRUE(v2.SplitHCollectFile(9, false, 3));
    EXPECT_EQ("/a1|/d1|/b1 /b2", Content("HCollectInc1.qdf"));
    EXPECT_EQ("/e /e2", Content("HCollectInc4.qdf"));
    EXPECT_EQ("1 1 \n4 4 \n", Config());
    EXPECT_EQ((std::map<int32_t, uint64_t>{{1, 4}, {4, 2}}), v2.TempCounts());
    EXPECT_EQ(12u, v2.GetTotalSize());
}

TEST_F(HardLinkSplitTest, TheSizeSplitNeverCutsAFileAndStartsEachCollectNumberAfresh)
{
    // 40 bytes over 4 parts: parts close once they hold more than 10 bytes.
    Add(v2, 1, "/a", 1, 10);
    Add(v2, 1, "/b", 2, 1);
    Add(v2, 1, "/c", 3, 12);
    Add(v2, 1, "/c2", 3, 12);
    Add(v2, 1, "/d", 4, 1);
    Add(v2, 2, "/e", 5, 4);
    // The 40 bytes count both /c and /c2, but the final total of 28 counts that file once: 10 + 1
    // + 12 + 1 + 4. /a and /b reach 11 and close part 1, /c closes part 2, and /d stays alone
    // because number 2 opens part 4.
    EXPECT_TRUE(v2.SplitHCollectFile(2, true, 4));
    EXPECT_TRUE(log.Has(0, "Size Limit For Hard Link Collect File Splitting is 10."));
    EXPECT_EQ("/a|/b", Content("HCollectInc1.qdf"));  // 10 is not more than the limit: /b joins
    EXPECT_EQ("/c /c2", Content("HCollectInc2.qdf"));   // larger than the limit, whole
    EXPECT_EQ("/d", Content("HCollectInc3.qdf"));
    EXPECT_EQ("/e", Content("HCollectInc4.qdf"));       // a new collect number, a new part
    EXPECT_EQ("1 1 2 3 \n2 4 \n", Config());
    EXPECT_EQ((std::map<int32_t, uint64_t>{{1, 2}, {2, 2}, {3, 1}, {4, 1}}), v2.TempCounts());
    EXPECT_EQ(28u, v2.GetTotalSize());
    EXPECT_TRUE(log.Has(3, "Closing temporary hcollect 2 with 2 items reported"));
}

TEST_F(HardLinkSplitTest, WithTheSwitchOffNothingIsSplit)
{
    Add(v2, 1, "/a", 1, 10);
    CTestManager::ResetSwitch();
    EXPECT_FALSE(v2.SplitHCollectFile(1, true, 1));
    EXPECT_FALSE(Exists(Result("HCollect_split_config")));
    EXPECT_EQ(2u, Lines(Result("HCollectInc1.qdf")).size());
}

TEST_F(HardLinkSplitTest, AHardLinkCollectFileThatCannotBeReadFailsTheSplit)
{
    Add(v2, 3, "/a", 1, 10);
    v2.Cleanup();
    // The second line stops after the device number, so it is no complete record and the split
    // cannot go on.
    CTempAgentHome::WriteFile(Result("HCollectInc3.qdf"), "# /\n# 1 7\n");
    EXPECT_THROW(v2.SplitHCollectFile(3, true, 1), HardLinkManagerCriticalException);
    EXPECT_FALSE(Exists(Result("hardLinks.dat")));
    EXPECT_TRUE(log.HasPart(0, "HardLinkManager DEBUG:Could not create hard link split config file. Errno"));
}

// The split configuration cannot be opened (a folder holds its name): both kinds fail critically,
// and the cause kept for the job's error names the file and the system's answer.
TEST_F(HardLinkSplitTest, ASplitConfigurationThatCannotBeOpenedKeepsItsCause)
{
    struct Case
    {
        const char* name;
        HardLinkManager* manager;
    };
    for (const Case& c : {Case{"plain", &plain}, Case{"v2", &v2}})
    {
        SCOPED_TRACE(c.name);
        Add(*c.manager, 1, "/a", 1, 10);
        // Opening a folder for writing fails for root too, which a test based on file permissions
        // could not count on.
        std::filesystem::create_directories(Result("HCollect_split_config/busy"));
        EXPECT_THROW(c.manager->SplitHCollectFile(1, false, 0), HardLinkManagerCriticalException);
        const std::string& cause = c.manager->GetFailureCause();
        EXPECT_NE(std::string::npos, cause.find("Could not create hard link split config file.")) << cause;
        EXPECT_NE(std::string::npos, cause.find(Result("HCollect_split_config"))) << cause;
        EXPECT_NE(std::string::npos, cause.find("is a folder, not a regular file")) << cause;
        std::filesystem::remove_all(Result("HCollect_split_config"));
    }
}
}  // namespace
