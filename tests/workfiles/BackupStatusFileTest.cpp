/*
 * Pins down a status store that accepts volume records and counts them by name, but does not give
 * the saved values back. Each request yields a new blank record, and neither saving nor writing
 * the output touches "cjInfoTot.qdf" in the results folder. An existing file of that name is left
 * as it is, even when it holds garbage.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Base/FXPath.h"
#include "Scan/CBackupStatusFile.h"
#include "support/CTempAgentHome.h"

namespace
{
TEST(BackupStatusFile, HandsOutDistinctBlankRecords)
{
    CTempAgentHome temp("wfstatus");
    ASSERT_FALSE(temp.Path().empty());
    CBackupStatusFile status(temp.Path());
    CVolumeBackupStatusData saved;
    saved.VolumeName = "8:1";
    saved.LastUsn = 42;
    saved.FullUsn = 7;
    EXPECT_FALSE(status.SaveUpdatedStatusData(saved).IsError());

    // Asked for the very name saved above, the store must still return blank records, not 42 and
    // 7.
    CVolumeBackupStatusDataPtr a = status.GetBackupStatusData("8:1");
    CVolumeBackupStatusDataPtr b = status.GetBackupStatusData("8:1");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    // Changing one record must not show in b, handed out earlier, nor in one requested afterwards.
    a->RefTime = CTimeStamp(123);
    for (const CVolumeBackupStatusDataPtr& record : {b, status.GetBackupStatusData("8:1")})
    {
        EXPECT_TRUE(record->VolumeName.empty());
        EXPECT_EQ(0, record->LastUsn);
        EXPECT_EQ(0, record->LastGoodUsn);
        EXPECT_EQ(0, record->FullUsn);
        EXPECT_TRUE(record->RefTime.IsClear());
    }
    // Nothing is written to the results folder.
    EXPECT_FALSE(status.WriteOutputFile().IsError());
    EXPECT_FALSE(FXPath::DoesPathExist(temp.Path() + "/cjInfoTot.qdf"));
}

TEST(BackupStatusFile, NamesEqualWithoutCaseAreOneEntry)
{
    CTempAgentHome temp("wfstatus2");
    ASSERT_FALSE(temp.Path().empty());
    CBackupStatusFile status(temp.Path());
    CVolumeBackupStatusData record;
    record.VolumeName = "Vol";
    ASSERT_FALSE(status.SaveUpdatedStatusData(record).IsError()) << record.VolumeName;
    record.VolumeName = "VOL";
    ASSERT_FALSE(status.SaveUpdatedStatusData(record).IsError()) << record.VolumeName;
    record.VolumeName = "other";
    ASSERT_FALSE(status.SaveUpdatedStatusData(record).IsError()) << record.VolumeName;
    // "Vol" and "VOL" share an entry and "other" is the second, hence 2 after three saves.
    EXPECT_EQ(2u, status.GetSavedCount());
}

TEST(BackupStatusFile, ExistingStatusFileIsNeitherReadNorChanged)
{
    CTempAgentHome temp("wfstatus3");
    ASSERT_FALSE(temp.Path().empty());
    const std::string path = temp.Path() + "/cjInfoTot.qdf";
    CTempAgentHome::WriteFile(path, "garbage\n");
    // Mode 0 denies an ordinary user the file, so an Initialize that had to read it would fail.
    ASSERT_EQ(0, chmod(path.c_str(), 0));
    CBackupStatusFile status(temp.Path());
    EXPECT_FALSE(status.Initialize().IsError());
    // A name that was never saved also gets a record, not null.
    EXPECT_EQ(0, status.GetBackupStatusData("x")->LastUsn);
    // The mode is restored so that the test itself can read the content back.
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    EXPECT_EQ("garbage\n", CTempAgentHome::ReadFile(path));
}
}  // namespace
