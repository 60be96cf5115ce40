// A folder's identity in the dir-change image: written into the image of every record form, read
// back by the next job, and judged by the evaluator, which takes a folder that stands where the
// image records another one, and everything below it, as new.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CDirChangeItemIdentity.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CDirChangeFile.h"
#include "Scan/CDirChangeItemParser.h"
#include "Scan/CIncrementalDirChangeIndex.h"
#include "Scan/CReplacedFolders.h"
#include "Scan/CScannerOptions.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "dirchange/DirChangeTestSupport.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;

namespace
{
const int64_t kRef = 1700000000;  // the reference time of the incremental, Unix seconds

// An item with status data: a folder or a file, its device and inode, its times relative to kRef.
CItemPtr Item(const std::string& path, bool folder, uint64_t device, uint64_t inode, int64_t age = -86400)
{
    CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), path);
    struct stat status = {};
    status.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    status.st_dev = dev_t(device);
    status.st_ino = ino_t(inode);
    status.st_size = folder ? 4096 : 11;
    status.st_mtim.tv_sec = kRef + age;
    status.st_ctim.tv_sec = kRef + age;
    ptrItem->SetStatData(status);
    return ptrItem;
}

class FolderIdentityTest : public testing::Test
{
protected:
    std::string Image() const { return home.Path() + "/DCTmp.qdf"; }
    std::string Earlier() const { return home.Path() + "/DCTot.qdf"; }

    CIndexReset reset;
    CTempAgentHome home{"dcidentity"};
};
}  // namespace

// Each record form keeps a folder's identity as the index's own last field, the image written
// without item information too, and the next job reads it back; a file carries none unless the
// writer records files' identities (a job without the change time), and then its size beside it.
TEST_F(FolderIdentityTest, EveryImageFormKeepsTheFolderIdentityForTheNextJob)
{
    struct Case
    {
        const char* name;
        bool itemInfo;
        bool secondForm;
        std::vector<std::string> lines;
        bool fileIdentity = false;
    } cases[] = {
        {"no item information", false, false, {"D|/data|<ID>7:42", "F|/data/f"}},
        {"first form", true, false, {"D|/data|<IS>0|<CI>3|<ID>7:42", "F|/data/f|<IS>0|<CI>3"}},
        {"second form", false, true,
         {"D|/data|<RT>1699913600|<IS>0|<CI>3|<ID>7:42", "F|/data/f|<RT>1699913600|<IS>0|<CI>3"}},
        {"files' identities, first form", true, false, {"D|/data|<IS>0|<CI>3|<ID>7:42", "F|/data/f|<IS>0|<CI>3|<ID>7:43|<SZ>11"},
         true},
        {"files' identities, no item information", false, false, {"D|/data|<ID>7:42", "F|/data/f|<ID>7:43|<SZ>11"}, true},
        {"files' identities, second form", false, true,
         {"D|/data|<RT>1699913600|<IS>0|<CI>3|<ID>7:42", "F|/data/f|<RT>1699913600|<IS>0|<CI>3|<ID>7:43|<SZ>11"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(IncrementalDirChange::Init(1, Image(), nullptr, false, c.itemInfo, c.secondForm).IsError());
        auto writer = std::dynamic_pointer_cast<IncrementalDirChange>(
            CDirChangeFile::GetDirChange(1, false, "", "", "", 3, false, c.secondForm));
        ASSERT_TRUE(writer);
        writer->SetRecordsFileIdentity(c.fileIdentity);
        ASSERT_FALSE(writer->Process(Item("/data", true, 7, 42)).IsError());
        ASSERT_FALSE(writer->Process(Item("/data/f", false, 7, 43)).IsError());
        ASSERT_FALSE(writer->CloseFile().IsError());
        ASSERT_FALSE(IncrementalDirChange::Close().IsError());
        EXPECT_EQ(c.lines, ImageLines(Image()));

        // The next job finds the folder recorded with its identity.
        ASSERT_EQ(0, ::rename(Image().c_str(), Earlier().c_str()));
        ASSERT_FALSE(IncrementalDirChange::Init(2, Image(), nullptr, false, c.itemInfo, c.secondForm).IsError());
        ASSERT_FALSE(IncrementalDirChange::SetPreviousBackingFile(Earlier()).IsError());
        std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex =
            std::dynamic_pointer_cast<CIncrementalDirChangeIndex>(IncrementalDirChange::GetDirChangeIndex());
        ASSERT_TRUE(ptrIndex);
        CDirChangeItemIdentity identity;
        ASSERT_TRUE(dirchangetest::FindPreviousFolder(*ptrIndex, "/data", identity));
        EXPECT_TRUE(identity.IsSet());
        EXPECT_EQ(7u, identity.GetDevice());
        EXPECT_EQ(42u, identity.GetInode());
        EXPECT_FALSE(dirchangetest::FindPreviousFolder(*ptrIndex, "/data/f", identity));
        ASSERT_TRUE(dirchangetest::FindPreviousFile(*ptrIndex, "/data/f", identity));
        EXPECT_EQ(c.fileIdentity, identity.IsSet());
        EXPECT_EQ(c.fileIdentity ? 43u : 0u, identity.GetInode());
        // A file's size comes with its identity; a folder's never does.
        EXPECT_EQ(c.fileIdentity, identity.HasSize());
        EXPECT_EQ(c.fileIdentity ? 11u : 0u, identity.GetSize());
        ASSERT_TRUE(dirchangetest::FindPreviousFolder(*ptrIndex, "/data", identity));
        EXPECT_FALSE(identity.HasSize());
        ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    }
}

// An image of the older form (files' identities without their sizes) is read and judged as
// before, by identity alone; the image the job writes keeps every file's size beside its
// identity, so the job after it tells a rewrite in place by the size.
TEST_F(FolderIdentityTest, AnImageWithoutSizesIsReadAndTheNextImageKeepsThem)
{
    WriteImage(Earlier(), "D|/data|<ID>7:42\n"
                          "F|/data/f|<ID>7:43\n");
    ASSERT_FALSE(IncrementalDirChange::Init(2, Image(), nullptr, false, false, false).IsError());
    ASSERT_FALSE(IncrementalDirChange::SetPreviousBackingFile(Earlier()).IsError());
    std::shared_ptr<CIncrementalDirChangeIndex> ptrIndex =
        std::dynamic_pointer_cast<CIncrementalDirChangeIndex>(IncrementalDirChange::GetDirChangeIndex());
    ASSERT_TRUE(ptrIndex);
    CDirChangeItemIdentity identity;
    ASSERT_TRUE(dirchangetest::FindPreviousFile(*ptrIndex, "/data/f", identity));
    EXPECT_TRUE(identity.IsSet());
    EXPECT_FALSE(identity.HasSize());
    EXPECT_EQ(IDirChange::eFolderSame, ptrIndex->MatchFile("/data/f", 7, 43, 11));
    EXPECT_EQ(IDirChange::eFolderReplaced, ptrIndex->MatchFile("/data/f", 7, 44, 11));
    auto writer = std::dynamic_pointer_cast<IncrementalDirChange>(CDirChangeFile::GetDirChange(2, false, "", "", "", 3, false, false));
    ASSERT_TRUE(writer);
    writer->SetRecordsFileIdentity(true);
    ASSERT_FALSE(writer->Process(Item("/data", true, 7, 42)).IsError());
    ASSERT_FALSE(writer->Process(Item("/data/f", false, 7, 43)).IsError());
    ASSERT_FALSE(writer->CloseFile().IsError());
    ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    EXPECT_EQ((std::vector<std::string>{"D|/data|<ID>7:42", "F|/data/f|<ID>7:43|<SZ>11"}), ImageLines(Image()));

    // The job after it: the same file at another size was rewritten in place.
    ASSERT_EQ(0, ::rename(Image().c_str(), Earlier().c_str()));
    ASSERT_FALSE(IncrementalDirChange::Init(3, Image(), nullptr, false, false, false).IsError());
    ASSERT_FALSE(IncrementalDirChange::SetPreviousBackingFile(Earlier()).IsError());
    ptrIndex = std::dynamic_pointer_cast<CIncrementalDirChangeIndex>(IncrementalDirChange::GetDirChangeIndex());
    ASSERT_TRUE(ptrIndex);
    EXPECT_EQ(IDirChange::eFolderSame, ptrIndex->MatchFile("/data/f", 7, 43, 11));
    EXPECT_EQ(IDirChange::eFolderReplaced, ptrIndex->MatchFile("/data/f", 7, 43, 12));
    ASSERT_FALSE(IncrementalDirChange::Close().IsError());
}

// The match of a folder or file found with the record of its path. Device and inode decide: a
// device that changed is another file system or the same one numbered anew, which cannot be told
// apart (taken as replaced, the device pair logged once). A record of an older image, without
// identity, is judged as before (by its path); one with an identity but no size, by its identity.
TEST_F(FolderIdentityTest, ItemsMatchTheirRecordByDeviceAndInode)
{
    WriteImage(Earlier(), "D|/v|<ID>1:10\n"
                          "D|/v/a|<ID>1:20\n"
                          "F|/v/a/f\n"
                          "D|/v/disk|<ID>1:60\n"
                          "D|/v/disk2|<ID>1:61\n"
                          "F|/v/kept|<ID>1:70\n"
                          "D|/v/moved|<ID>1:30\n"
                          "D|/v/old\n"
                          "F|/v/plain\n"
                          "F|/v/renamed|<ID>1:71\n"
                          "F|/v/sized|<ID>1:74|<SZ>100\n"
                          "F|/v/sized0|<id>1:75|<sz>0\n");
    struct Case
    {
        const char* name;
        const char* path;
        uint64_t device;
        uint64_t inode;
        IDirChange::EFolderMatch match;
    } cases[] = {
        {"the same folder", "/v/a", 1, 20, IDirChange::eFolderSame},
        {"another folder at the path", "/v/moved", 1, 31, IDirChange::eFolderReplaced},
        {"the same inode on another device", "/v/disk", 9, 60, IDirChange::eFolderReplaced},
        {"another folder of that device", "/v/disk2", 9, 61, IDirChange::eFolderReplaced},
        {"a record without identity", "/v/old", 1, 99, IDirChange::eFolderSame},
        {"no record", "/v/new", 1, 40, IDirChange::eFolderNew},
        {"a file recorded at the path", "/v/plain", 1, 41, IDirChange::eFolderNew},
    };
    struct FileCase
    {
        const char* name;
        const char* path;
        uint64_t device;
        uint64_t inode;
        uint64_t size;
        IDirChange::EFolderMatch match;
    } files[] = {
        {"the same file", "/v/kept", 1, 70, 5, IDirChange::eFolderSame},
        {"another file renamed onto the path", "/v/renamed", 1, 72, 5, IDirChange::eFolderReplaced},
        {"the same inode on another device", "/v/kept", 9, 70, 5, IDirChange::eFolderReplaced},
        {"a record without identity", "/v/a/f", 1, 99, 5, IDirChange::eFolderSame},
        {"no record", "/v/newfile", 1, 73, 5, IDirChange::eFolderNew},
        {"a folder recorded at the path", "/v/a", 1, 20, 5, IDirChange::eFolderNew},
        // The size kept beside the identity: the same file at another size was rewritten in
        // place; a record of an older image keeps none and is judged by its identity.
        {"the same file at its recorded size", "/v/sized", 1, 74, 100, IDirChange::eFolderSame},
        {"the same file grown", "/v/sized", 1, 74, 101, IDirChange::eFolderReplaced},
        {"the same file cut short", "/v/sized", 1, 74, 99, IDirChange::eFolderReplaced},
        {"an empty file filled (tags in any case)", "/v/sized0", 1, 75, 1, IDirChange::eFolderReplaced},
        {"a record without size, any size", "/v/kept", 1, 70, 12345, IDirChange::eFolderSame},
    };
    CLogCapture log;
    CIncrementalDirChangeIndex index;
    ASSERT_FALSE(index.SetCurrentBackingFile(Image()).IsError());
    ASSERT_FALSE(index.SetPreviousBackingFile(Earlier()).IsError());
    for (const Case& c : cases)
        EXPECT_EQ(c.match, index.MatchFolder(c.path, c.device, c.inode)) << c.name;
    for (const FileCase& c : files)
        EXPECT_EQ(c.match, index.MatchFile(c.path, c.device, c.inode, c.size)) << "file: " << c.name;
    EXPECT_EQ(1u, log.Count("Items the earlier image records on device 1 are on device 9 now")) << log.Dump();
    EXPECT_EQ(1u, log.Count("The folder [/v/moved] is not the folder the earlier image records at its path"));
    EXPECT_EQ(1u, log.Count("The folder [/v/disk] is not the folder the earlier image records at its path"));
    // From the replaced folder on, what lies below it counts as new, and only that.
    EXPECT_TRUE(index.IsBelowReplacedFolder("/v/moved/x"));
    EXPECT_TRUE(index.IsBelowReplacedFolder("/v/moved/x/y"));
    for (const char* path : {"/v/moved", "/v/movedx", "/v/moved b", "/v/a/f", "/v"})
        EXPECT_FALSE(index.IsBelowReplacedFolder(path)) << path;
}

// Every index notes its own device changes: an index made where an earlier one was (at its
// address, as the next job's index in the same process may be) logs the device pair again.
TEST_F(FolderIdentityTest, AnIndexMadeWhereAnEarlierOneWasLogsItsOwnDeviceChange)
{
    WriteImage(Earlier(), "F|/v/kept|<ID>1:70\n");
    alignas(CIncrementalDirChangeIndex) unsigned char storage[sizeof(CIncrementalDirChangeIndex)];
    CLogCapture log;
    for (size_t job = 1; job <= 2; ++job)
    {
        SCOPED_TRACE(job);
        std::unique_ptr<CIncrementalDirChangeIndex, void (*)(CIncrementalDirChangeIndex*)> ptrIndex(
            new (storage) CIncrementalDirChangeIndex(), [](CIncrementalDirChangeIndex* p) { p->~CIncrementalDirChangeIndex(); });
        ASSERT_FALSE(ptrIndex->SetPreviousBackingFile(Earlier()).IsError());
        EXPECT_EQ(IDirChange::eFolderSame, ptrIndex->MatchFile("/v/kept", 1, 70, 5));
        EXPECT_EQ(IDirChange::eFolderReplaced, ptrIndex->MatchFile("/v/kept", 9, 70, 5));
        EXPECT_EQ(job, log.Count("Items the earlier image records on device 1 are on device 9 now")) << log.Dump();
    }
}

// The set of replaced folders keeps the topmost: a path lies below one of them or not, whatever
// the order the folders were found in and whatever names sort between them.
TEST(ReplacedFoldersTest, PathsBelowTheTopmostReplacedFolders)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> added;
        std::vector<const char*> below;
        std::vector<const char*> notBelow;
    } cases[] = {
        {"none", {}, {}, {"/d", "/d/a"}},
        {"one", {"/d/a"}, {"/d/a/x", "/d/a/x/y"}, {"/d/a", "/d", "/d/ab", "/d/a b", "/d/a-", "/d/b"}},
        {"names that sort between", {"/d/a", "/d/a b", "/d/a-z"}, {"/d/a/x", "/d/a b/x", "/d/a-z/x"}, {"/d/a c", "/d/a."}},
        {"a folder above the ones held takes their place", {"/d/a/x", "/d/b", "/d"}, {"/d/c", "/d/a/y"}, {"/d", "/e"}},
        {"a folder below one held changes nothing", {"/d", "/d/a"}, {"/d/a", "/d/z"}, {"/d", "/dz"}},
        {"the root", {"/"}, {"/d", "/d/a"}, {"/"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CReplacedFolders folders;
        for (const char* path : c.added)
            folders.Add(path);
        EXPECT_EQ(c.added.empty(), folders.IsEmpty());
        for (const char* path : c.below)
            EXPECT_TRUE(folders.IsBelowOne(path)) << path;
        for (const char* path : c.notBelow)
            EXPECT_FALSE(folders.IsBelowOne(path)) << path;
    }
}

// The incremental's evaluator over an earlier image: the items come in the walk's order, every
// one with times older than the reference time. A replaced folder and everything below it are
// selected as new, a nested folder that kept its own identity too; its siblings, a folder whose
// record has no identity and a folder on a renumbered device are not.
TEST_F(FolderIdentityTest, TheEvaluatorTakesAReplacedFolderAndItsContentsAsNew)
{
    WriteImage(Earlier(), "D|/v|<ID>1:10\n"
                          "D|/v/a|<ID>1:20\n"
                          "F|/v/a/f\n"
                          "D|/v/a/sub|<ID>1:21\n"
                          "F|/v/a/sub/g\n"
                          "D|/v/ab|<ID>1:30\n"
                          "F|/v/ab/x\n"
                          "D|/v/changed|<ID>1:50\n"
                          "F|/v/changed/z\n"
                          "D|/v/old\n"
                          "F|/v/old/y\n");
    auto ptrIndex = std::make_shared<CIncrementalDirChangeIndex>();
    ASSERT_FALSE(ptrIndex->SetCurrentBackingFile(Image()).IsError());
    ASSERT_FALSE(ptrIndex->SetPreviousBackingFile(Earlier()).IsError());
    auto status = std::make_shared<CVolumeBackupStatusData>();
    status->RefTime = CTimeStamp::FromUnixTime(kRef);
    auto options = std::make_shared<CScannerOptions>();
    SXScannerConfigurationBagId::idUseMTime.Write(*options->GetConfigurationBag(), true);
    SXScannerConfigurationBagId::idUseCTime.Write(*options->GetConfigurationBag(), true);
    CBackupJobTypeEvaluator evaluator(status);
    ASSERT_FALSE(evaluator.Initialize(2, CTimeStamp::FromUnixTime(kRef), options, ptrIndex).IsError());

    struct Case
    {
        CItemPtr item;
        bool selected;
    } cases[] = {
        {Item("/v", true, 1, 10), false},
        {Item("/v/a", true, 1, 99), true},
        {Item("/v/a/f", false, 1, 100), true},
        {Item("/v/a/sub", true, 1, 21), true},
        {Item("/v/a/sub/g", false, 1, 101), true},
        {Item("/v/ab", true, 1, 30), false},
        {Item("/v/ab/x", false, 1, 102), false},
        // Changed by its own times and replaced: what lies below it is new all the same.
        {Item("/v/changed", true, 1, 51, 60), true},
        {Item("/v/changed/z", false, 1, 103), true},
        {Item("/v/old", true, 1, 77), false},
        {Item("/v/old/y", false, 1, 104), false},
    };
    for (const Case& c : cases)
    {
        const std::string& path = c.item->GetSourceFullyQualifiedItemName();
        EXPECT_EQ(c.selected, evaluator.IsSelected(c.item)) << path;
        EXPECT_EQ(c.selected, c.item->isNewInImage()) << path;
    }
}

// Without the change time (unixCtime=false), a file whose record keeps another identity was put
// at its path by a rename that kept its older times: selected as new. The control: the file that
// kept its identity, and one whose record keeps none, are not.
TEST_F(FolderIdentityTest, WithoutTheChangeTimeAFileOfAnotherIdentityIsNew)
{
    WriteImage(Earlier(), "D|/v|<ID>1:10\n"
                          "F|/v/f|<ID>1:11\n"
                          "F|/v/g|<ID>1:12\n"
                          "F|/v/h\n");
    auto ptrIndex = std::make_shared<CIncrementalDirChangeIndex>();
    ASSERT_FALSE(ptrIndex->SetCurrentBackingFile(Image()).IsError());
    ASSERT_FALSE(ptrIndex->SetPreviousBackingFile(Earlier()).IsError());
    auto status = std::make_shared<CVolumeBackupStatusData>();
    status->RefTime = CTimeStamp::FromUnixTime(kRef);
    auto options = std::make_shared<CScannerOptions>();
    SXScannerConfigurationBagId::idUseMTime.Write(*options->GetConfigurationBag(), true);
    SXScannerConfigurationBagId::idUseCTime.Write(*options->GetConfigurationBag(), false);
    CBackupJobTypeEvaluator evaluator(status);
    ASSERT_FALSE(evaluator.Initialize(2, CTimeStamp::FromUnixTime(kRef), options, ptrIndex).IsError());
    struct Case
    {
        CItemPtr item;
        bool selected;
    } cases[] = {
        {Item("/v", true, 1, 10), false},
        {Item("/v/f", false, 1, 11), false},
        {Item("/v/g", false, 1, 99), true},
        {Item("/v/h", false, 1, 13), false},
    };
    for (const Case& c : cases)
    {
        const std::string& path = c.item->GetSourceFullyQualifiedItemName();
        EXPECT_EQ(c.selected, evaluator.IsSelected(c.item)) << path;
        EXPECT_EQ(c.selected, c.item->isNewInImage()) << path;
    }
}

// A folder read through a snapshot copy (its local path is not the path the job reports) records
// no identity and is not matched: a snapshot's folders keep their inode numbers from one snapshot
// to the next only where the snapshot provider keeps them. Such folders go by times and paths.
TEST_F(FolderIdentityTest, FoldersReadThroughASnapshotRecordNoIdentity)
{
    auto snapped = [](const std::string& path, uint64_t inode) {
        CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), "/snap/1" + path, path);
        struct stat status = {};
        status.st_mode = S_IFDIR | 0755;
        status.st_ino = ino_t(inode);
        status.st_mtim.tv_sec = status.st_ctim.tv_sec = kRef - 86400;
        ptrItem->SetStatData(status);
        return ptrItem;
    };
    ASSERT_FALSE(IncrementalDirChange::Init(1, Image(), nullptr, false, true, false).IsError());
    auto writer = std::dynamic_pointer_cast<IncrementalDirChange>(CDirChangeFile::GetDirChange(1, false, "", "", "", 3, false, false));
    ASSERT_TRUE(writer);
    ASSERT_FALSE(writer->Process(snapped("/data", 42)).IsError());
    ASSERT_FALSE(writer->CloseFile().IsError());
    ASSERT_FALSE(IncrementalDirChange::Close().IsError());
    EXPECT_EQ(std::vector<std::string>{"D|/data|<IS>0|<CI>3"}, ImageLines(Image()));

    WriteImage(Earlier(), "D|/v|<ID>1:10\nD|/v/a|<ID>1:20\nF|/v/a/f\n");
    auto ptrIndex = std::make_shared<CIncrementalDirChangeIndex>();
    ASSERT_FALSE(ptrIndex->SetCurrentBackingFile(Image()).IsError());
    ASSERT_FALSE(ptrIndex->SetPreviousBackingFile(Earlier()).IsError());
    auto status = std::make_shared<CVolumeBackupStatusData>();
    status->RefTime = CTimeStamp::FromUnixTime(kRef);
    CBackupJobTypeEvaluator evaluator(status);
    ASSERT_FALSE(evaluator.Initialize(2, CTimeStamp::FromUnixTime(kRef), std::make_shared<CScannerOptions>(), ptrIndex)
                     .IsError());
    EXPECT_FALSE(evaluator.IsSelected(snapped("/v/a", 99)));
    EXPECT_FALSE(ptrIndex->IsBelowReplacedFolder("/v/a/f"));
}

// An earlier image whose identity field holds what the writer never writes is refused when it is
// loaded, naming the line, as any damaged record is.
TEST_F(FolderIdentityTest, AnEarlierImageWithADamagedIdentityIsRefused)
{
    WriteImage(Earlier(), "D|/v|<ID>1:10\nD|/v/a|<ID>1:0x20\n");
    CIncrementalDirChangeIndex index;
    ASSERT_FALSE(index.SetCurrentBackingFile(Image()).IsError());
    index.SetPreviousBackingFileParser(std::make_shared<CDirChangeItemParser>());
    const CZuError error = index.SetPreviousBackingFile(Earlier());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("line 2")) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("<ID>")) << error.AsString();
}
