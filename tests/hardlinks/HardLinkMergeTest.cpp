/*
 * Checks how HardLinkManager merges hard-link parts (HCollectTot<n>.qdf) into the numbered collect
 * files and rewrites the split configuration that groups them. The plain form renumbers everything
 * from 1, placing the parts of a group before its collect files. The form with a resource list,
 * version 2, leaves the collect files alone and appends the parts after the highest number in use,
 * with a new resource for each. Both read HCollect_split_config and split_config, keep the latter
 * as split_config.orig before moving anything, and then write Merged_split_config and the new
 * split_config. Small texts such as "c3" and "h1" stand in the files, so a test can see where each
 * one went.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "hardlinks/HardLinkTestSupport.h"

using namespace hardlinktest;

namespace
{
class HardLinkMergeTest : public CHardLinkFixture
{
protected:
    // The merge does nothing while the switch is off, so it is turned on here. The base name
    // CollectTot has to match the names that Collect and Part write.
    HardLinkMergeTest()
    {
        EXPECT_FALSE(HardLinkManager::EnableHardLinkFeature().IsError());
        EXPECT_FALSE(manager.initHardLinkManager(results, "CollectTot").IsError());
    }
    // Collect file n holds the text "c<n>", hard-link part n the text "h<n>".
    void Collect(int n) { CTempAgentHome::WriteFile(Result("CollectTot" + std::to_string(n) + ".qdf"), "c" + std::to_string(n)); }
    void Part(int n) { CTempAgentHome::WriteFile(Result("HCollectTot" + std::to_string(n) + ".qdf"), "h" + std::to_string(n)); }
    // The "-" keeps a missing file apart from an empty one.
    std::string Text(const std::string& strName) { return Exists(Result(strName)) ? CTempAgentHome::ReadFile(Result(strName)) : "-"; }
    // The text of collect files 1..n, blank-separated ("-" for a missing one).
    std::string CollectSet(int n)
    {
        std::string text;
        for (int i = 1; i <= n; ++i)
            text += (i > 1 ? " " : "") + Text("CollectTot" + std::to_string(i) + ".qdf");
        return text;
    }
    void Configs(const std::string& strHardLinks, const std::string& strSplit)
    {
        // A line of the hard-link configuration is a group key followed by part numbers: "1 1 2"
        // gives group 1 the parts 1 and 2. A line of the split configuration is a collect file
        // number, optionally followed by a range: "1 4 5" means the files 1, 4 and 5. An empty
        // strSplit writes no split_config at all.
        CTempAgentHome::WriteFile(Result("HCollect_split_config"), strHardLinks);
        if (!strSplit.empty())
            CTempAgentHome::WriteFile(Result("split_config"), strSplit);
    }
    COutputResources Resource(int n, const std::string& strVolume)
    {
        COutputResources resource;
        resource.m_nIndex = n;
        resource.m_strSourceVolume = strVolume;
        resource.m_strVolumeId = "id" + strVolume;
        return resource;
    }

    // A merge that succeeded (or did nothing), and one that failed as every merge fails.
    static ::testing::AssertionResult Merged(const CZuError& error)
    {
        if (error.IsError())
            return ::testing::AssertionFailure() << error.AsString();
        return ::testing::AssertionSuccess();
    }
    static ::testing::AssertionResult Failed(const CZuError& error)
    {
        // Both conditions are needed: the error code alone would also accept a failure that did
        // not pass through the merge's own exception handling.
        if (!FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed) ||
            error.AsString().find("HardLinkManager CRITICAL EXCEPTION") == std::string::npos)
            return ::testing::AssertionFailure() << error.AsString();
        return ::testing::AssertionSuccess();
    }

    // One manager serves all merges of a test, so a loop over cases also runs it again after
    // earlier merges.
    CTestManager manager;
};

// Both record forms over one results folder: every file the merge leaves there, byte for byte,
// and the numbers and resources it answers. The expected texts are what the merge wrote before
// its two forms became one piece of code.
TEST_F(HardLinkMergeTest, BothFormsLeaveTheResultsFolderAsBefore)
{
    // Plain form: group 1 takes h1, h2, c1, c4, c5 as 1 to 5, group 2 takes c2 as 6, group 3 takes
    // h3, c3, c6 as 7 to 9, and group 7, without a collect file, still uses up 10. Version 2: c1
    // to c6 stay, and h1, h2, h3 become 7, 8, 9. Group 7 has no part, so it gets no line there.
    struct Case
    {
        bool bVersion2;
        // The two forms answer differently: the plain one gives the next free number (11 after 10
        // numbers), version 2 the last number in use (9).
        unsigned int uLastAfter;
        // Numbers given out without a file behind them: 1 for group 7 in the plain form, 0 in
        // version 2.
        int nSkipAfter;
        std::map<std::string, std::string> files;
        std::string added;  // version 2: the resources added, "<number>:<volume>:<count>" each
    } cases[] = {
        {false,
         11,
         1,
         {{"CollectTot1.qdf", "h1"},
          {"CollectTot2.qdf", "h2"},
          {"CollectTot3.qdf", "c1"},
          {"CollectTot4.qdf", "c4"},
          {"CollectTot5.qdf", "c5"},
          {"CollectTot6.qdf", "c2"},
          {"CollectTot7.qdf", "h3"},
          {"CollectTot8.qdf", "c3"},
          {"CollectTot9.qdf", "c6"},
          {"HCollect_split_config", "1 1 2 \n3 3 \n7 \n"},
          {"Merged_split_config", "H1 H2 3 4 5 \n6 \nH7 8 9 9 \n10 \n"},
          {"split_config", "1 2 5\n6\n7 8 9\n10\n"},
          {"split_config.orig", "1 4 5\n2\n3 6 6\n"}},
         ""},
        {true,
         9,
         0,
         {{"CollectTot1.qdf", "c1"},
          {"CollectTot2.qdf", "c2"},
          {"CollectTot3.qdf", "c3"},
          {"CollectTot4.qdf", "c4"},
          {"CollectTot5.qdf", "c5"},
          {"CollectTot6.qdf", "c6"},
          {"CollectTot7.qdf", "h1"},
          {"CollectTot8.qdf", "h2"},
          {"CollectTot9.qdf", "h3"},
          {"HCollect_split_config", "1 1 2 \n3 3 \n7 \n"},
          {"Merged_split_config", "H7 H8 1 4 5 \n2 \nH9 3 6 \n"},
          {"split_config", "7,8,1,4,5\n2\n9,3,6\n"},
          {"split_config.orig", "1 4 5\n2\n3 6 6\n"}},
         "7:/v1:4 8:/v1:6 9:/v3:1 "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bVersion2 ? "version 2" : "plain");
        // A merge moves its inputs, so each form starts from a folder built anew.
        std::filesystem::remove_all(results);
        std::filesystem::create_directories(results);
        for (int n = 1; n <= 6; ++n)
            Collect(n);
        for (int n : {1, 2, 3})
            Part(n);
        // Group 1 has two parts and a range, group 3 one part and a range of one, group 2 neither;
        // group 7 has no collect file and no line of the collect split.
        Configs("1 1 2 \n3 3 \n7 \n", "1 4 5\n2\n3 6 6\n");
        // Item counts by part number. Version 2 carries them over to the new collect files, so
        // part 2 with 6 items becomes "8:/v1:6".
        manager.TempCounts() = {{1, 4}, {2, 6}, {3, 1}};
        std::list<COutputResources> resources;
        for (int n = 1; n <= 6; ++n)
            resources.push_back(Resource(n, "/v" + std::to_string(n <= 3 ? n : n - 3)));
        // Both start values differ from the expected answers, so a merge that left them untouched
        // would be noticed.
        unsigned int uLast = 6;
        int nSkip = 9;
        if (c.bVersion2)
            EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nSkip, resources)));
        else
            EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nSkip)));
        std::map<std::string, std::string> files;
        // Reads the whole folder, so a leftover part or temporary file fails the comparison as
        // surely as a missing file.
        for (const auto& entry : std::filesystem::directory_iterator(results))
            files[entry.path().filename().string()] = CTempAgentHome::ReadFile(entry.path().string());
        std::string added;
        // Skips the six resources passed in. For the plain form nothing follows, which leaves the
        // text empty.
        for (auto it = std::next(resources.begin(), 6); it != resources.end(); ++it)
        {
            std::shared_ptr<CFlatCollectFile> collect = std::dynamic_pointer_cast<CFlatCollectFile>(it->m_ptrCollectConsumer);
            // The count 99 marks a resource whose consumer is not a CFlatCollectFile; no expected
            // text contains it.
            added += std::to_string(it->m_nIndex) + ":" + it->m_strSourceVolume + ":" +
                     std::to_string(collect ? collect->getProcessedItemsCount() : 99) + " ";
        }
        EXPECT_EQ(c.uLastAfter, uLast);
        EXPECT_EQ(c.nSkipAfter, nSkip);
        EXPECT_EQ(c.files, files);
        EXPECT_EQ(c.added, added);
    }
}

TEST_F(HardLinkMergeTest, PlainMergeOfTheWorkedExample)
{
    for (int n : {1, 2, 3, 4})
        Collect(n);
    Part(1);
    Part(2);
    Configs("1 1 2 \n2 \n", "1 3 4\n2\n");
    // The plain form ignores the number passed in: it starts from 1 and answers 7, one past the
    // six numbers given.
    unsigned int uLast = 99;
    int nMissing = 5;
    EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nMissing)));
    EXPECT_EQ(7u, uLast);
    EXPECT_EQ(0, nMissing);
    EXPECT_EQ("H1 H2 3 4 5 \n6 \n", Text("Merged_split_config"));
    // The plain split line names the first number and then a range: 1, and 2 to 5.
    EXPECT_EQ("1 2 5\n6\n", Text("split_config"));
    EXPECT_EQ("1 3 4\n2\n", Text("split_config.orig"));
    // Old and new numbers overlap: c1 moves to 3 while c3 moves from 3 to 4. No file may be
    // overwritten on the way, and the temporary names must be gone afterwards.
    EXPECT_EQ("h1 h2 c1 c3 c4 c2 -", CollectSet(7));
    EXPECT_FALSE(Exists(Result("HCollectTot1.qdf")));
    EXPECT_FALSE(Exists(Result("CollectTot1.tmpl")));
}

TEST_F(HardLinkMergeTest, PlainMergeWalksKeysAsTextAndCopiesCollectFilesWithoutSplitLine)
{
    for (int n : {1, 2, 10})
        Collect(n);
    Part(1);
    // Group 10 comes before group 2; group 10 has no "split_config" line and its collect file
    // is copied; group 4 has neither a collect file nor a line.
    Configs("1 \n2 \n10 1 \n4 \n", "1\n2\n");
    unsigned int uLast = 0;
    int nMissing = 0;
    EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nMissing)));
    // The groups come in the order 1, 10, 2, 4: c1 gets 1, h1 and c10 get 2 and 3, c2 gets 4, and
    // group 4 uses up 5 without a file. That makes 6 the next free number and 1 the count of
    // missing files.
    EXPECT_EQ(6u, uLast);
    EXPECT_EQ(1, nMissing);
    EXPECT_EQ("1 \nH2 3 \n4 \n5 \n", Text("Merged_split_config"));
    // Even a single further file is written as a range, so 2 followed by 3 becomes "2 3 3".
    EXPECT_EQ("1\n2 3 3\n4\n5\n", Text("split_config"));
    EXPECT_EQ("c1 h1 c10 c2 - -", CollectSet(6));
    EXPECT_EQ("c10", Text("CollectTot10.qdf"));  // copied, not moved
    EXPECT_TRUE(log.HasPart(3, "22 " + Result("CollectTot4.qdf") + " does not exists"));
}

TEST_F(HardLinkMergeTest, PlainMergeNeverGivesANumberOfAnUnlistedCollectFile)
{
    Collect(1);
    Collect(2);  // named by no configuration line
    Part(1);
    Configs("1 1 \n", "1\n");
    unsigned int uLast = 0;
    int nMissing = 0;
    // Part 1 would take number 1 and push c1 to 2, where a file lies that no line accounts for.
    // The merge fails rather than overwrite it.
    EXPECT_TRUE(Failed(manager.MergeSplitFiles(uLast, nMissing)));
    // A failed merge answers 1, whatever number it was given.
    EXPECT_EQ(1u, uLast);
    EXPECT_EQ("c2", Text("CollectTot2.qdf"));
}

TEST_F(HardLinkMergeTest, PlainMergeFailsWithoutTheHardLinkConfigurationBeforeMovingAnything)
{
    Collect(1);
    CTempAgentHome::WriteFile(Result("split_config"), "1\n");
    unsigned int uLast = 0;
    int nMissing = 0;
    // The hard-link configuration is required, while a missing split_config is tolerated by the
    // resource form. It is read early enough that neither the collect file nor the configuration
    // is touched.
    EXPECT_TRUE(Failed(manager.MergeSplitFiles(uLast, nMissing)));
    EXPECT_EQ("c1", Text("CollectTot1.qdf"));
    EXPECT_EQ("-", Text("split_config.orig"));
    EXPECT_TRUE(log.HasPart(0, "HardLinkManager DEBUG:HardLinkManager CRITICAL EXCEPTION"));
}

TEST_F(HardLinkMergeTest, PartsBecomeNewCollectFilesWithTheirOwnResources)
{
    for (int n = 1; n <= 5; ++n)
        Collect(n);
    for (int n : {1, 2, 3})
        Part(n);
    // Parts 1 and 2 belong to group 2 and part 3 to group 3. Group 1 has no line here and keeps
    // its collect file as it is.
    Configs("2 1 2 \n3 3 \n", "1\n2 4 5\n3\n");
    // Part 3 has no entry on purpose: its new collect file must then report 0 items.
    manager.TempCounts() = {{1, 4}, {2, 6}};
    std::list<COutputResources> resources;
    for (int n = 1; n <= 5; ++n)
        resources.push_back(Resource(n, n <= 3 ? "/v" + std::to_string(n) : "/v2"));
    unsigned int uLast = 5;
    int nSkip = 7;
    EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nSkip, resources)));
    EXPECT_EQ(8u, uLast);
    EXPECT_EQ(0, nSkip);
    EXPECT_EQ("1 \nH6 H7 2 4 5 \nH8 3 \n", Text("Merged_split_config"));
    // Version 2 writes the numbers separated by commas, new parts first. The file kept as
    // split_config.orig still has the blank-separated form with ranges.
    EXPECT_EQ("1\n6,7,2,4,5\n8,3\n", Text("split_config"));
    EXPECT_EQ("1\n2 4 5\n3\n", Text("split_config.orig"));
    EXPECT_EQ("c1 c2 c3 c4 c5 h1 h2 h3", CollectSet(8));
    ASSERT_EQ(8u, resources.size());
    std::vector<std::tuple<int, std::string, std::string, uint64_t>> added;
    // Skips the five original resources, so that just the appended ones are examined.
    for (auto it = std::next(resources.begin(), 5); it != resources.end(); ++it)
    {
        std::shared_ptr<CFlatCollectFile> collect = std::dynamic_pointer_cast<CFlatCollectFile>(it->m_ptrCollectConsumer);
        ASSERT_TRUE(collect);
        // The new consumer names the moved file and knows its count, but is handed back closed.
        EXPECT_FALSE(collect->IsOpen());
        EXPECT_EQ(Result("CollectTot" + std::to_string(it->m_nIndex) + ".qdf"), collect->GetFileName());
        added.emplace_back(it->m_nIndex, it->m_strSourceVolume, it->m_strVolumeId, collect->getProcessedItemsCount());
        EXPECT_FALSE(it->m_ptrDirChangeConsumer || it->m_ptrAncestorConsumer || it->m_ptrSpareConsumer);
    }
    // The volume and its id come from the resource of the group's own collect file: 6 and 7 follow
    // number 2 on "/v2", 8 follows number 3 on "/v3".
    EXPECT_EQ((std::vector<std::tuple<int, std::string, std::string, uint64_t>>{
                  {6, "/v2", "id/v2", 4}, {7, "/v2", "id/v2", 6}, {8, "/v3", "id/v3", 0}}),
              added);
    EXPECT_TRUE(log.Has(3, "a_uiLastCollectFileNumber = 8 iSkipCollectCount = 0"));
}

TEST_F(HardLinkMergeTest, KeysAreWalkedAsTextAndRangesAreSpelledOut)
{
    std::string split;
    std::list<COutputResources> resources;
    for (int n = 1; n <= 14; ++n)
    {
        Collect(n);
        resources.push_back(Resource(n, "/v"));
    }
    Part(1);
    Part(2);
    Configs("2 1 \n10 2 \n", "1\n2\n3 11 14\n10\n");
    // The new numbers start after the 14 existing collect files. Compared as text, "10" sorts
    // before "2", so part 2 of group 10 becomes 15 and part 1 of group 2 becomes 16.
    unsigned int uLast = 14;
    int nSkip = 0;
    EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nSkip, resources)));
    // Group 10 receives its number before group 2.
    EXPECT_EQ("1\n15,10\n16,2\n3,11,12,13,14\n", Text("split_config"));
    // The range "11 14" has to be written out as 11 12 13 14, because the new numbers in front of
    // it no longer form one run with it.
    EXPECT_EQ("1 \nH15 10 \nH16 2 \n3 11 12 13 14 \n", Text("Merged_split_config"));
    EXPECT_EQ("h2", Text("CollectTot15.qdf"));
}

TEST_F(HardLinkMergeTest, PartsFollowTheHighestNumberInUseAndNeverReplaceACollectFile)
{
    // The caller counts three resources, but number 5 is in use.
    for (int n : {1, 2, 5})
        Collect(n);
    Part(1);
    Configs("1 1 \n", "1\n2\n5\n");
    std::list<COutputResources> resources{Resource(1, "/a"), Resource(2, "/b"), Resource(5, "/c")};
    // With the count 3 as the base, the part would get number 4; the highest resource number, 5,
    // leads to 6.
    unsigned int uLast = 3;
    int nSkip = 0;
    EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nSkip, resources)));
    EXPECT_EQ(6u, uLast);
    EXPECT_EQ("c1 c2 - - c5 h1", CollectSet(6));

    // A collect file no resource names lies where the next part would go: refused, kept.
    Part(2);
    Collect(7);
    Configs("2 2 \n", "2\n");
    uLast = 6;
    // The list now holds number 6 from the first merge, so the next part would become 7. That name
    // is taken by a file without a resource; the merge refuses, and both the file and the part
    // stay.
    EXPECT_TRUE(Failed(manager.MergeSplitFiles(uLast, nSkip, resources)));
    EXPECT_EQ(1u, uLast);
    EXPECT_EQ("c7", Text("CollectTot7.qdf"));
    EXPECT_EQ("h2", Text("HCollectTot2.qdf"));
    EXPECT_TRUE(log.HasPart(-1, "Collect file " + Result("CollectTot7.qdf") + " exists"));
}

TEST_F(HardLinkMergeTest, MalformedOrAbsurdLinesAreCriticalFailures)
{
    struct Case
    {
        const char* name;
        const char* hardLinks;
        const char* split;
    };
    // The last case, 4294967297, is 2^32 + 1 and would turn into a valid 1 if cut to 32 bits. The
    // range to 2147483647 must be rejected up front, since counting an int past it overflows.
    // "1,2" is the form version 2 writes itself, which is not accepted as input.
    for (const Case& c : {Case{"range to INT_MAX", "1 1 \n", "1 2 2147483647\n"}, Case{"range past the last", "1 1 \n", "1 2 9\n"},
                          Case{"letters", "1 x \n", "1\n"}, Case{"negative key", "-1 1 \n", "1\n"},
                          Case{"comma form", "1 1 \n", "1,2\n"}, Case{"four numbers", "1 1 \n", "1 2 2 3\n"},
                          Case{"number past INT_MAX", "1 1 \n", "4294967297\n"}})
    {
        Collect(1);
        Collect(2);
        Part(1);
        Configs(c.hardLinks, c.split);
        std::list<COutputResources> resources{Resource(1, "/a"), Resource(2, "/a")};
        unsigned int uLast = 2;
        int nSkip = 0;
        EXPECT_TRUE(Failed(manager.MergeSplitFiles(uLast, nSkip, resources))) << c.name;
        // The lines are checked before anything moves: no resource is added and the part keeps its
        // old name.
        EXPECT_EQ(2u, resources.size()) << c.name;
        EXPECT_EQ("h1", Text("HCollectTot1.qdf")) << c.name;
    }
}

// A configuration cut short ("1 2 3" cut to "1 2" would read as "1 2 2") or one that cannot be
// read (it is not missing: another kind of file holds its name) fails the merge with the file's
// name and line in the failure cause; no part is moved.
TEST_F(HardLinkMergeTest, AConfigurationCutShortOrUnreadableFailsTheMerge)
{
    struct Case
    {
        const char* name;
        std::string hardLinks;
        // In the two cut cases the last line lacks its line feed, which is how the merge notices
        // the damage, even where the numbers left could be read.
        std::string split;  // "<folder>": a folder holds the name
        const char* cause;
    } cases[] = {
        {"hard-link configuration cut in its last line", "1 1 \n2 ", "1\n2\n",
         "The split configuration [HCollect_split_config] is incomplete or damaged: line 2: "},
        {"split configuration cut in its last line", "1 1 \n", "1\n2 3", "The split configuration [split_config] is "
                                                                        "incomplete or damaged: line 2: "},
        {"a folder in the split configuration's place", "1 1 \n", "<folder>", "Cannot read the split configuration [split_config]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears either kind of leftover, a file or a folder with content, before this case puts
        // its own in place.
        std::filesystem::remove_all(Result("split_config"));
        Collect(1);
        Collect(2);
        Part(1);
        if (c.split == "<folder>")
        {
            Configs(c.hardLinks, "");
            std::filesystem::create_directories(Result("split_config/x"));
        }
        else
            Configs(c.hardLinks, c.split);
        std::list<COutputResources> resources{Resource(1, "/a"), Resource(2, "/a")};
        unsigned int uLast = 2;
        int nSkip = 0;
        const CZuError error = manager.MergeSplitFiles(uLast, nSkip, resources);
        EXPECT_TRUE(Failed(error));
        std::string cause = c.cause;
        const size_t open = cause.find('[');
        const size_t close = cause.find(']');
        // The table holds bare file names, but the message shows the full path. The text between
        // the brackets is replaced and the brackets stay: "[split_config]" becomes the path of
        // split_config in the results folder.
        cause.replace(open + 1, close - open - 1, Result(cause.substr(open + 1, close - open - 1)));
        EXPECT_NE(std::string::npos, manager.GetFailureCause().find(cause)) << manager.GetFailureCause();
        // The cause must also travel with the returned error, for a caller that does not ask the
        // manager.
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find(cause)) << error.AsString();
        EXPECT_EQ(2u, resources.size());
        EXPECT_EQ("h1", Text("HCollectTot1.qdf"));
    }
}

TEST_F(HardLinkMergeTest, EmptyFieldsAreSkippedAndAMissingSplitConfigGivesHardLinkNumbersOnly)
{
    Collect(1);
    Part(1);
    Part(2);
    // Read as group 3 with the parts 1 and 2; the repeated blanks and the empty second line add
    // nothing.
    Configs("  3   1  2 \n\n", "");
    std::list<COutputResources> resources{Resource(1, "/a")};
    unsigned int uLast = 1;
    int nSkip = 0;
    EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nSkip, resources)));
    EXPECT_EQ("H2 H3 \n", Text("Merged_split_config"));
    // Without split_config group 3 has no collect number of its own, so its line holds just the
    // new numbers 2 and 3. Collect file 1 stays in place but appears in no line.
    EXPECT_EQ("2,3\n", Text("split_config"));
    EXPECT_EQ("c1 h1 h2", CollectSet(3));
    // No resource has the number 3 of the group, so the new ones have no volume to take over.
    EXPECT_EQ("", resources.back().m_strSourceVolume);
    EXPECT_TRUE(log.HasPart(2, "Failed to open input stream for CollectSplitFileName"));
}

TEST_F(HardLinkMergeTest, AMissingPartFailsAfterMovingTheOnesBefore)
{
    Collect(1);
    Part(1);
    Configs("1 1 2 \n", "1\n");
    std::list<COutputResources> resources{Resource(1, "/a")};
    unsigned int uLast = 1;
    int nSkip = 0;
    EXPECT_TRUE(Failed(manager.MergeSplitFiles(uLast, nSkip, resources)));
    EXPECT_EQ(1u, uLast);
    // There is no rollback: part 1 has already become collect file 2 and has its resource when the
    // missing part 2 stops the merge.
    EXPECT_EQ("c1 h1 -", CollectSet(3));
    EXPECT_EQ(2u, resources.size());
    EXPECT_TRUE(log.HasPart(-1, "HCollectFile DEBUG:Could not rename the file " + Result("HCollectTot2.qdf")));
}

// A merge that cannot write one of its files fails with the system's answer in its failure cause.
// Keeping "split_config.orig" comes before anything is moved or rewritten: without it the merge
// would leave nothing of the original configuration, so it must not go on.
TEST_F(HardLinkMergeTest, AFileThatCannotBeWrittenFailsTheMergeWithItsCause)
{
    struct Case
    {
        const char* name;
        const char* blocked;  // a folder (not empty) holds this name
        const char* cause;
        bool moved;  // the parts were moved before the failure
    } cases[] = {
        {"original configuration", "split_config.orig", "Cannot keep the split configuration [", false},
        {"merged configuration", "Merged_split_config", "Error while creating the Merged split config file", true},
    };
    for (const Case& c : cases)
    {
        for (const bool bVersion2 : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (bVersion2 ? " (version 2)" : " (plain)"));
            std::filesystem::remove_all(results);
            // The folder "x" inside keeps the blocking folder from being empty. It cannot be
            // replaced by a file, and the system answers EISDIR.
            std::filesystem::create_directories(Result(std::string(c.blocked) + "/x"));
            Collect(1);
            Part(1);
            Configs("1 1 \n", "1\n");
            std::list<COutputResources> resources{Resource(1, "/a")};
            unsigned int uLast = 1;
            int nSkip = 0;
            const CZuError error = bVersion2 ? manager.MergeSplitFiles(uLast, nSkip, resources) : manager.MergeSplitFiles(uLast, nSkip);
            EXPECT_TRUE(Failed(error));
            // The cause goes with the returned error, and stays the manager's failure cause.
            for (const std::string& strCause : {manager.GetFailureCause(), error.AsString(eErrorOutputText)})
            {
                EXPECT_NE(std::string::npos, strCause.find(c.cause)) << strCause;
                EXPECT_NE(std::string::npos, strCause.find(std::strerror(EISDIR))) << strCause;
            }
            // The original configuration is kept before the first move, so a failure there leaves
            // the collect file, the part and split_config as they were. The merged configuration
            // is written after the moves, so this does not hold for it.
            if (!c.moved)
            {
                EXPECT_EQ("c1 -", CollectSet(2));
                EXPECT_EQ("h1", Text("HCollectTot1.qdf"));
                EXPECT_EQ("1\n", Text("split_config"));
            }
        }
    }
}

TEST_F(HardLinkMergeTest, WithTheSwitchOffNothingIsMerged)
{
    // Undoes the enabling done in the fixture's constructor. The agent setting is absent, so the
    // switch reads as off.
    CTestManager::ResetSwitch();
    Configs("1 1 \n", "1\n");
    std::list<COutputResources> resources;
    unsigned int uLast = 4;
    int nSkip = 3;
    // Both forms report success without doing anything, so the caller's numbers keep their values
    // and no split_config.orig appears.
    EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nSkip, resources)));
    EXPECT_TRUE(Merged(manager.MergeSplitFiles(uLast, nSkip)));
    EXPECT_EQ(4u, uLast);
    EXPECT_EQ(3, nSkip);
    EXPECT_EQ("1\n", Text("split_config"));
    EXPECT_EQ("-", Text("split_config.orig"));
}
}  // namespace
