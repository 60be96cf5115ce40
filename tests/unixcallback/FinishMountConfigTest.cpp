// "MountConfig.xml": which collect files belong to which mount path; mode and safe replacement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "FinishTestSupport.h"
#include "Platform/Config/CNMessageBase.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "support/CLogCapture.h"

namespace
{
// A vector of pairs and not a map: it keeps the file order and lets one mount path occur twice, as
// /mnt/a does in the first test.
typedef std::vector<std::pair<std::string, std::vector<std::string>>> Entries;

// The entries of the file: mount path and collect files, in file order.
Entries ReadMountConfig(const std::string& strFile)
{
    CNMessageBase list(22, 264, "Wex_MountConfigList");
    EXPECT_EQ(list.readXmlFromFile(strFile), 0) << list.GetLastErrorText();
    Entries entries;
    for (const CNMessageBasePtr& ptrEntry : list.getlistobject("mountConfig"))
    {
        std::string mountPath;
        EXPECT_EQ(ptrEntry->getstring("mountPath", mountPath), 0);
        std::list<std::string> files = ptrEntry->getliststring("collectFile");
        entries.emplace_back(mountPath, std::vector<std::string>(files.begin(), files.end()));
    }
    return entries;
}

// Writes n item lines into the collect file of the record with this number.
void Fill(CFinishCallback& callback, int32_t nIndex, int n)
{
    for (int i = 0; i < n; ++i)
        ASSERT_FALSE(callback.CollectFileOf(nIndex)->RawWriteItem("*??" + std::string("/x") + std::to_string(i), 1).IsError());
}

int g_renameErrno = 0;
// Fails the way rename does, with -1 and errno set. The hook is a plain function pointer without
// state, so the errno value has to come from a global.
int FailingRename(const char*, const char*)
{
    errno = g_renameErrno;
    return -1;
}
}  // namespace

TEST(FinishMountConfigTest, OneEntryPerVolumeWithItemsInByteOrder)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    callback.AddVolume("/mnt/b");           // 1: items
    callback.AddVolume("/mnt/a/");          // 2: items
    callback.AddVolume("/mnt/c");           // 3: none
    callback.AddVolume("DeletedItems");     // 4: items
    callback.AddVolume("/mnt/a");           // 5: items
    callback.AddVolume("/mnt/b");           // 6: items, same path as 1
    callback.AddVolume("/mnt/b");           // 7: none
    callback.AddVolume("/");                // 8: items
    callback.AddVolume("/mnt/gone");        // 9: cleaned up
    // Volumes 3 and 7 stay without items and must leave no trace in the file, even though 7 shares
    // its path with 1. Record 9 loses its consumer next, which counts as cleaned up: it is logged
    // and skipped, not an error.
    for (int32_t n : {1, 2, 4, 5, 6, 8})
        Fill(callback, n, 2);
    callback.Resources().back().m_ptrCollectConsumer.reset();
    CLogCapture log(3);

    ASSERT_FALSE(callback.CreateMountConfigFile().IsError());

    const std::string r = tree.Results() + "/";
    // Byte order puts DeletedItems last, because / is 0x2F and D is 0x44. Volumes 1 and 6 have the
    // same path and share one entry, with their files in record order. Volume /mnt/a/ sorts after
    // /mnt/a and keeps an entry of its own, though it is written without the trailing slash.
    EXPECT_EQ(ReadMountConfig(r + "MountConfig.xml"),
              (Entries{{"/", {r + "CollectTot8.qdf"}},
                       {"/mnt/a", {r + "CollectTot5.qdf"}},
                       {"/mnt/a", {r + "CollectTot2.qdf"}},
                       {"/mnt/b", {r + "CollectTot1.qdf", r + "CollectTot6.qdf"}},
                       {"DeletedItems", {r + "CollectTot4.qdf"}}}));
    EXPECT_TRUE(log.Has(3, "resource 9 was cleaned up")) << log.Dump();
}

TEST(FinishMountConfigTest, NoVolumeWithItemsGivesAnEmptyList)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    ASSERT_FALSE(callback.CreateMountConfigFile().IsError());
    EXPECT_TRUE(ReadMountConfig(tree.Results() + "/MountConfig.xml").empty());

    callback.AddVolume("/data");
    ASSERT_FALSE(callback.CreateMountConfigFile().IsError());
    EXPECT_TRUE(ReadMountConfig(tree.Results() + "/MountConfig.xml").empty());
    // The raw text must name the list: with no entries the file is still an XML message and not an
    // empty file.
    const std::string text = CTempAgentHome::ReadFile(tree.Results() + "/MountConfig.xml");
    EXPECT_NE(text.find("Wex_MountConfigList"), std::string::npos) << text;
}

TEST(FinishMountConfigTest, TheFileIsNeverWorldWritableAndReplacesTheOldOne)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    callback.AddVolume("/data");
    Fill(callback, 1, 1);
    const std::string file = tree.Results() + "/MountConfig.xml";
    CTempAgentHome::WriteFile(file, "old");
    chmod(file.c_str(), 0777);
    // With a mask of 0 the mode found below is the one the writer itself asks for, since umask
    // takes no bits away. The old mask goes back before the first check, because a failed ASSERT
    // would leave the test with the mask still changed.
    const mode_t oldMask = umask(0);

    CZuError error = callback.CreateMountConfigFile();
    umask(oldMask);

    ASSERT_FALSE(error.IsError()) << error.AsString();
    struct stat status;
    ASSERT_EQ(lstat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadMountConfig(file).size(), 1u);
}

TEST(FinishMountConfigTest, AFailedWriteLeavesTheOldFileWhole)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    callback.AddVolume("/data");
    Fill(callback, 1, 1);
    const std::string file = tree.Results() + "/MountConfig.xml";
    CTempAgentHome::WriteFile(file, "previous job's file");
    // fsync stays real and only the rename fails, so the write breaks off at the replacement of
    // the old file. The hook outlives the call, so it is reset right after it, before a failed
    // check can end the test.
    static const CAtomicFileWriter::SOps ops = {&fsync, &FailingRename};
    g_renameErrno = EIO;
    CAtomicFileWriter::SetOpsForTest(&ops);

    CZuError error = callback.CreateMountConfigFile();
    CAtomicFileWriter::SetOpsForTest(nullptr);

    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(error.AsString().find("Failed to dump MountConfig xml to file"), std::string::npos);
    EXPECT_EQ(CTempAgentHome::ReadFile(file), "previous job's file");
    for (const auto& entry : std::filesystem::directory_iterator(tree.Results()))
        EXPECT_EQ(entry.path().filename().string().find("MountConfig.xml.tmp"), std::string::npos) << entry.path();
}

TEST(FinishMountConfigTest, ARecordWithoutACollectFileFailsWithoutWriting)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    callback.AddVolume("/data");
    Fill(callback, 1, 1);
    callback.AddVolume("/other");
    // A chain around a null consumer is present but holds no flat collect file, unlike the reset
    // pointer of a cleaned-up record, which is skipped. Record 1 is good and has an item, yet one
    // bad record must keep the whole file from being written.
    callback.Resources().back().m_ptrCollectConsumer = std::make_shared<CItemConsumerChain>(CItemConsumerPtr(), 0);

    CZuError error = callback.CreateMountConfigFile();

    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
    EXPECT_NE(error.AsString().find("Dynamic cast failed for CFlatCollectFilePtr for resource 2 (/other)"),
              std::string::npos)
        << error.AsString();
    EXPECT_FALSE(CTempAgentHome::ReadFile(tree.Results() + "/MountConfig.xml").size());
}
