// The change bitmaps of block-level volumes, the block-level library that turns them into extent
// collect files, and the bitmap tool, on small image files.
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Index/CJobInfoMetadataFiles.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/Loadable/Interface/QdBlkLvl.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Platform/Storage/CBlockBitmap.h"
#include "Platform/Storage/CBlockBitmapTool.h"
#include "Platform/Storage/CSnapJobFixture.h"
#include "support/CTempAgentHome.h"

namespace
{
// The expected texts further down spell offsets out as numbers, for instance 8192 for two blocks,
// so they hold only while the default block size is 4096.
const uint64_t kBlock = CBlockBitmap::kDefaultBlockSize;

// An image of `blocks` blocks, block i filled with the byte fill[i] (the last block cut to `tail`
// bytes when given).
std::string Image(const std::string& fill, size_t tail = 0)
{
    std::string image;
    // Only the last block is cut, and a tail of 0 means a full one: Image("abbaba", 100) is 5 *
    // 4096 + 100 = 20580 bytes long.
    for (size_t i = 0; i < fill.size(); ++i)
        image += std::string(i + 1 == fill.size() && tail ? tail : kBlock, fill[i]);
    return image;
}

// The size in bytes lets the last run end where the image ends instead of at the block boundary.
std::vector<std::pair<uint64_t, uint64_t>> RunsOf(const CBlockBitmap& bitmap, uint64_t bytes = 0) { return bitmap.Runs(bytes); }
}  // namespace

TEST(BlockBitmap, ComputeMarksTheDifferingBlocksAndTheirRuns)
{
    CTempAgentHome home("blkbmp");
    const std::string oldImage = home.Path() + "/old.img", newImage = home.Path() + "/new.img";
    // Blocks 1, 2 and 4 differ; the new image is one short block longer.
    CTempAgentHome::WriteFile(oldImage, Image("aaaaa"));
    CTempAgentHome::WriteFile(newImage, Image("abbaba", 100));
    CBlockBitmap bitmap;
    ASSERT_FALSE(CBlockBitmap::Compute(oldImage, newImage, "/vol a", kBlock, bitmap).IsError());
    EXPECT_EQ(6u, bitmap.GetBlockCount());
    // A block that only the new image has counts as changed too, so the short block 5 joins 1, 2
    // and 4.
    EXPECT_EQ(4u, bitmap.CountSet());
    // Neighbouring blocks merge into one offset and length: 1 and 2 give 4096 and 8192, 4 and 5
    // give 16384 and 4196. The second run would be 8192 long, but 16384 + 4196 is already the
    // image's 20580 bytes.
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{kBlock, 2 * kBlock}, {4 * kBlock, kBlock + 100}};
    EXPECT_EQ(expected, RunsOf(bitmap, 5 * kBlock + 100));

    // Saved and loaded back, the volume's name with its blank included.
    ASSERT_FALSE(bitmap.Save(home.Path() + "/v.bmp").IsError());
    CBlockBitmap loaded;
    ASSERT_FALSE(CBlockBitmap::Load(home.Path() + "/v.bmp", loaded).IsError());
    EXPECT_EQ("/vol a", loaded.GetVolume());
    EXPECT_EQ(bitmap.ToText(), loaded.ToText());

    // Identical images: nothing changed.
    ASSERT_FALSE(CBlockBitmap::Compute(oldImage, oldImage, "/vol a", kBlock, bitmap).IsError());
    // The bitmap still held four set blocks from the first comparison, so Compute must replace its
    // target and not add to it.
    EXPECT_EQ(0u, bitmap.CountSet());
    EXPECT_TRUE(bitmap.Runs().empty());
}

TEST(BlockBitmap, OrAddsTheBlocksOfTheSameVolumeOnly)
{
    CBlockBitmap a("/v", 512, 10), b("/v", 512, 20), other("/w", 512, 10), otherSize("/v", 1024, 10);
    a.Set(0);
    b.Set(1);
    b.Set(15);
    ASSERT_FALSE(a.Or(b).IsError());
    // The result grows to the larger of the two, from 10 to 20 blocks; otherwise block 15 of b
    // would have no place in a.
    EXPECT_EQ(20u, a.GetBlockCount());
    // Block 0 came from a and block 1 from b, yet they form one run of 1024 bytes. Block 15 starts
    // at 15 * 512 = 7680.
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{0, 1024}, {15 * 512, 512}};
    EXPECT_EQ(expected, RunsOf(a));
    EXPECT_TRUE(FXErrorUtil::IsWin32(a.Or(other), FXWin32::kInvalidParameter));
    EXPECT_TRUE(FXErrorUtil::IsWin32(a.Or(otherSize), FXWin32::kInvalidParameter));
}

TEST(BlockBitmap, MalformedFilesAreRefusedWhole)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    // A valid beginning, so that the cases using it fail for their blocks or bits line alone.
    const std::string head = "skerro-block-bitmap 1\nvolume /v\nblockSize 4096\n";
    // The bits line needs two hex digits for every eight blocks: 16 blocks with "ff" lack a byte,
    // and "1f" sets bit 4 although 4 blocks only allow bits 0 to 3.
    const Case cases[] = {
        {"other magic", "bitmap 2\nvolume /v\nblockSize 4096\nblocks 8\nbits ff\n"},
        {"no volume", "skerro-block-bitmap 1\nvolume \nblockSize 4096\nblocks 8\nbits ff\n"},
        {"zero block size", "skerro-block-bitmap 1\nvolume /v\nblockSize 0\nblocks 8\nbits ff\n"},
        {"short bits", head + "blocks 16\nbits ff\n"},
        {"upper-case hex", head + "blocks 8\nbits FF\n"},
        {"bit past the count", head + "blocks 4\nbits 1f\n"},
        {"missing line end", head + "blocks 8\nbits ff"},
        {"trailing line", head + "blocks 8\nbits ff\nmore\n"},
    };
    for (const Case& c : cases)
    {
        // The target starts with a recognisable volume that must survive, which shows that Parse
        // fills it only after the whole text was accepted.
        CBlockBitmap bitmap("/keep", 512, 1);
        const CZuError error = CBlockBitmap::Parse(c.text, "t.bmp", bitmap);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << c.name << ": " << error.AsString();
        EXPECT_EQ("/keep", bitmap.GetVolume()) << c.name;
    }
    CBlockBitmap good;
    EXPECT_FALSE(CBlockBitmap::Parse(head + "blocks 12\nbits 010f\n", "t.bmp", good).IsError());
    // Bytes run from the first blocks to the last, and within a byte the lowest bit is the first
    // block: 01 sets block 0, 0f sets blocks 8 to 11.
    EXPECT_TRUE(good.IsSet(0) && good.IsSet(8) && good.IsSet(11) && !good.IsSet(1));
}

namespace
{
// The library loaded as the backup copy loads it, over a results folder with two volumes.
class QdBlkLvlLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the library has to be loaded before it can be attached to the plugin
        // host and before its functions can be looked up by name.
        ASSERT_FALSE(m_library.Load(CZuLibrary::GetLibraryNameForName(QdBlkLvl::kLibraryName), true).IsError());
        ASSERT_FALSE(CPluginHost::Attach(m_library).IsError());
        void* address = nullptr;
        ASSERT_FALSE(m_library.GetAddress(QdBlkLvl::kCreateCollects, address).IsError());
        // The lookup yields an untyped address, so nothing checks the cast. The PFN type must
        // match the exported function exactly, or the call is undefined behaviour.
        m_create = reinterpret_cast<QdBlkLvl::PFN_CreateBlkLevelCollectFiles>(address);
        ASSERT_FALSE(m_library.GetAddress(QdBlkLvl::kMerge, address).IsError());
        m_merge = reinterpret_cast<QdBlkLvl::PFN_MergeBitmapForBlockLevelSnap>(address);
        ASSERT_FALSE(m_library.GetAddress(QdBlkLvl::kReset, address).IsError());
        m_reset = reinterpret_cast<QdBlkLvl::PFN_ResetBitmapsForFull>(address);
        m_jr = m_home.Path() + "/jr";
        ASSERT_EQ(0, ::mkdir(m_jr.c_str(), 0750));
        // Volume "/img/a b" of 4 blocks, "/img/c" of 2 blocks and a half.
        CTempAgentHome::WriteFile(m_home.Path() + "/snapA", Image("aaaa"));
        // Two full blocks and 2048 bytes make 10240 bytes; a bitmap for this volume therefore has
        // to count 3 blocks.
        CTempAgentHome::WriteFile(m_home.Path() + "/snapC", Image("ccc", 2048));
        // Each pair names the volume first and the image its data is read from second. The bitmaps
        // are matched by the volume name, and the collect files list the volumes in this order.
        m_pairs = {{"/img/a b", m_home.Path() + "/snapA"}, {"/img/c", m_home.Path() + "/snapC"}};
        CJobJournal::SetCurrentJobId(kJob);
    }
    void TearDown() override
    {
        // Scripted failures and journal entries are stored under the job's number, so they would
        // carry over into the next test of this fixture if they stayed.
        CJobScript::Clear(kJob);
        CJobJournal::Remove(kJob);
        CJobJournal::SetCurrentJobId(0);
    }

    // Saves into the results folder, where the library finds bitmaps by itself, and replaces one
    // of the same name. A failing assertion in here leaves only this helper; the test goes on.
    void WriteBitmap(const std::string& name, const std::string& volume, uint64_t blocks, std::initializer_list<uint64_t> set)
    {
        CBlockBitmap bitmap(volume, kBlock, blocks);
        for (uint64_t block : set)
            bitmap.Set(block);
        ASSERT_FALSE(bitmap.Save(m_jr + "/" + name).IsError());
    }

    // The backup level travels in the command line: the tests pass "-f 1" for a full job and "-f
    // 2" for an incremental. The extents reference goes straight to the library, so a caller sees
    // exactly what the library wrote or left alone.
    CZuError Create(int streams, const std::vector<std::string>& level, unsigned& extents, bool multipleReaders = false)
    {
        std::vector<std::string> args = {"skerro", "-j", std::to_string(kJob)};
        args.insert(args.end(), level.begin(), level.end());
        return CPluginHost::FromPluginError(
            m_create(args, 0, m_pairs, streams, 0, m_jr, multipleReaders, multipleReaders ? 2 : 1, false, extents), FXLOC);
    }
    CZuError Merge(const std::list<std::string>& bitmaps) { return CPluginHost::FromPluginError(m_merge(17, 2, m_jr, bitmaps), FXLOC); }
    CZuError Reset() { return CPluginHost::FromPluginError(m_reset(m_jr), FXLOC); }

    std::string Collect(int n) const { return CTempAgentHome::ReadFile(m_jr + "/BlkExtentCollect" + std::to_string(n) + ".qdf"); }

    static const int64_t kJob = 8801;
    CTempAgentHome m_home{"qdblklvl"};
    CZuLibrary m_library;
    // These three point into the loaded library and may be called only while m_library keeps it
    // loaded.
    QdBlkLvl::PFN_CreateBlkLevelCollectFiles m_create = nullptr;
    QdBlkLvl::PFN_MergeBitmapForBlockLevelSnap m_merge = nullptr;
    QdBlkLvl::PFN_ResetBitmapsForFull m_reset = nullptr;
    std::string m_jr;
    std::list<ScanObjects_t> m_pairs;
};
}  // namespace

TEST_F(QdBlkLvlLibrary, IncrementalWritesOneExtentPerChangedRunSplitOverTheStreams)
{
    // Blocks 0 and 1 form one run and block 3 another, which makes three extents together with
    // block 2 of the other volume.
    WriteBitmap("a.bmp", "/img/a b", 4, {0, 1, 3});
    WriteBitmap("c.bmp", "/img/c", 3, {2});
    unsigned extents = 0;
    const CZuError error = Create(2, {"-f", "2"}, extents);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(3u, extents);
    const std::string snapA = m_home.Path() + "/snapA", snapC = m_home.Path() + "/snapC";
    // Round robin over the two files; the last run ends with the image.
    EXPECT_EQ("V /img/a b\nS " + snapA + "\nE 0 8192\nV /img/c\nS " + snapC + "\nE 8192 2048\n", Collect(1));
    // The extents are dealt out in turn: the first and third go to file 1, the second to file 2.
    // Each file must name the volume and image itself, as it can be read without the other.
    EXPECT_EQ("V /img/a b\nS " + snapA + "\nE 12288 4096\n", Collect(2));
    EXPECT_FALSE(CTempAgentHome::Exists(m_jr + "/BlkExtentCollect3.qdf"));
}

TEST_F(QdBlkLvlLibrary, FullAndResetTakeEveryBlockWithoutBitmaps)
{
    unsigned extents = 0;
    // The results folder holds no bitmap yet, so a full job must not ask for one. Each volume
    // becomes a single extent as long as its image, 16384 and 10240 bytes.
    ASSERT_FALSE(Create(1, {"-f", "1"}, extents).IsError());
    EXPECT_EQ(2u, extents);
    EXPECT_EQ("V /img/a b\nS " + m_home.Path() + "/snapA\nE 0 16384\nV /img/c\nS " + m_home.Path() + "/snapC\nE 0 10240\n",
              Collect(1));

    // A reset removes the bitmaps; the incremental that follows copies everything.
    WriteBitmap("a.bmp", "/img/a b", 4, {1});
    ASSERT_FALSE(Reset().IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(m_jr + "/a.bmp"));
    ASSERT_FALSE(Create(1, {"-f", "2"}, extents).IsError());
    // Missing bitmaps alone make an incremental fail with ENOENT, as the next test shows. That
    // this one succeeds with a whole extent per volume means the reset is remembered beyond
    // removing the files.
    EXPECT_EQ(2u, extents);
}

TEST_F(QdBlkLvlLibrary, IncrementalFailuresWriteNothing)
{
    // An arbitrary start value: none of the failing calls below may change it, which is checked
    // after the second one.
    unsigned extents = 7;
    // A volume without a bitmap would lose its changes.
    WriteBitmap("a.bmp", "/img/a b", 4, {1});
    CZuError error = Create(1, {"-f", "2"}, extents);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENOENT)) << error.AsString();
    // No changed block anywhere: errno 61, nothing written (also no file of an earlier attempt).
    CTempAgentHome::WriteFile(m_jr + "/BlkExtentCollect1.qdf", "E 0 1\n");
    WriteBitmap("a.bmp", "/img/a b", 4, {});
    // Both volumes now have a bitmap, so the job gets past the check for missing ones and fails
    // only because no block is set.
    WriteBitmap("c.bmp", "/img/c", 3, {});
    error = Create(1, {"-f", "2"}, extents);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENODATA)) << error.AsString();
    EXPECT_FALSE(CTempAgentHome::Exists(m_jr + "/BlkExtentCollect1.qdf"));
    EXPECT_EQ(7u, extents);
    // Scripted: the library answers errno 61 whatever the bitmaps say.
    WriteBitmap("c.bmp", "/img/c", 3, {0});
    // The bitmap of /img/c has a changed block again, so without the script this call would write
    // an extent; the error can only come from the script.
    ASSERT_FALSE(CJobScript::ScriptFailure(kJob, "QdBlkLvl::CreateBlkLevelCollectFiles", 61).IsError());
    error = Create(1, {"-f", "2"}, extents);
    EXPECT_TRUE(FXErrorUtil::IsErrNo(error, ENODATA)) << error.AsString();
    EXPECT_FALSE(CTempAgentHome::Exists(m_jr + "/BlkExtentCollect1.qdf"));
}

TEST_F(QdBlkLvlLibrary, MergeOrsTheBitmapsOfEachVolumeIntoOne)
{
    WriteBitmap("7001_a.bmp", "/img/a b", 4, {0});
    WriteBitmap("7002_a.bmp", "/img/a b", 4, {2});
    WriteBitmap("c.bmp", "/img/c", 3, {1});
    // The first two belong to the same volume and have to end up in one bitmap, the third stands
    // alone. The merge takes full paths, not names relative to the results folder.
    std::list<std::string> bitmaps = {m_jr + "/7001_a.bmp", m_jr + "/7002_a.bmp", m_jr + "/c.bmp"};
    ASSERT_FALSE(Merge(bitmaps).IsError());
    EXPECT_FALSE(CTempAgentHome::Exists(m_jr + "/7001_a.bmp"));
    EXPECT_FALSE(CTempAgentHome::Exists(m_jr + "/c.bmp"));
    CBlockBitmap merged;
    ASSERT_FALSE(CBlockBitmap::Load(m_jr + "/BlkMerged1.bmp", merged).IsError());
    EXPECT_EQ("/img/a b", merged.GetVolume());
    EXPECT_TRUE(merged.IsSet(0) && merged.IsSet(2) && !merged.IsSet(1));
    unsigned extents = 0;
    ASSERT_FALSE(Create(1, {"-f", "2"}, extents).IsError());
    // Blocks 0 and 2 of the first volume do not touch and stay two extents; block 1 of the second
    // is the third. The incremental finds the merged bitmaps without being told their names.
    EXPECT_EQ(3u, extents);

    // A malformed bitmap stops the merge before anything is written or removed.
    CTempAgentHome::WriteFile(m_jr + "/bad.bmp", "not a bitmap\n");
    // The valid bitmap comes first, so a merge that worked through the list file by file would
    // already have acted on it before reaching the bad one.
    bitmaps = {m_jr + "/BlkMerged1.bmp", m_jr + "/bad.bmp"};
    EXPECT_TRUE(FXErrorUtil::IsWin32(Merge(bitmaps), FXWin32::kInvalidData));
    EXPECT_TRUE(CTempAgentHome::Exists(m_jr + "/bad.bmp"));
    const std::vector<std::string> calls = CJobJournal::ReadCallNames(kJob);
    // The refused merge is journaled as well, so both calls count.
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "QdBlkLvl::MergeBitmapForBlockLevelSnap"));
}

TEST(BlockBitmapTool, DiffStoreAndShow)
{
    CTempAgentHome home("blktool");
    const std::string oldImage = home.Path() + "/old.img", newImage = home.Path() + "/new.img", bmp = home.Path() + "/v.bmp";
    CTempAgentHome::WriteFile(oldImage, Image("aaa"));
    CTempAgentHome::WriteFile(newImage, Image("aab"));
    std::ostringstream out, err;
    ASSERT_EQ(0, CBlockBitmapTool::Run({"diff", "--old", oldImage, "--new", newImage, "--volume", "/v", "--out", bmp}, out, err))
        << err.str();
    EXPECT_EQ("1 of 3 blocks changed\n", out.str());
    // Emptied so that the next comparison sees the output of show alone; err is left to collect
    // the messages of all commands.
    out.str("");
    ASSERT_EQ(0, CBlockBitmapTool::Run({"show", bmp}, out, err)) << err.str();
    // After the header come the changed runs as offset and length: the third block starts at 2 *
    // 4096 = 8192.
    EXPECT_EQ("volume /v\nblockSize 4096\nblocks 3\n8192 4096\n", out.str());
    // A bitmap is kept only for a snapshot job the storage knows.
    EXPECT_EQ(1, CBlockBitmapTool::Run({"store", "--job", "7001", "--file", bmp}, out, err));
    EXPECT_NE(std::string::npos, err.str().find("the storage knows no snapshots of job 7001: take them first (skerro-admin "
                                                "snapshot take --job 7001"))
        << err.str();
    std::list<std::string> none;
    // The refused store must not have left a list for the job behind.
    EXPECT_TRUE(CJobInfoMetadataFiles::List(7001, "BlockLevelBitmaps", none).IsError());
    std::string snapshot;
    // The snapshot is taken of newImage, so the volume's name is the path of that file; the
    // bitmaps below have to carry it to be accepted.
    ASSERT_FALSE(CSnapJobFixture::TakeSnapshot(7001, newImage, 0, "", 0, snapshot).IsError());
    // Only a bitmap of a volume the job took (here /v is none of them).
    EXPECT_EQ(1, CBlockBitmapTool::Run({"store", "--job", "7001", "--file", bmp}, out, err));
    EXPECT_NE(std::string::npos, err.str().find("which snapshot job 7001 did not take")) << err.str();
    // Nor one of another size than the job's snapshot of the volume (4 blocks against 3).
    const std::string bigger = home.Path() + "/bigger.img";
    CTempAgentHome::WriteFile(bigger, Image("aaab"));
    // Comparing the image with itself sets no block but still yields a bitmap of 4 blocks. With
    // the right volume name, the size is all that is left to refuse.
    ASSERT_EQ(0, CBlockBitmapTool::Run({"diff", "--old", bigger, "--new", bigger, "--volume", newImage, "--out", bmp}, out, err))
        << err.str();
    EXPECT_EQ(1, CBlockBitmapTool::Run({"store", "--job", "7001", "--file", bmp}, out, err));
    EXPECT_NE(std::string::npos, err.str().find("has 4 blocks; the snapshot of " + newImage)) << err.str();
    ASSERT_EQ(0, CBlockBitmapTool::Run({"diff", "--old", oldImage, "--new", newImage, "--volume", newImage, "--out", bmp}, out, err))
        << err.str();
    ASSERT_EQ(0, CBlockBitmapTool::Run({"store", "--job", "7001", "--file", bmp}, out, err)) << err.str();
    std::list<std::string> names;
    ASSERT_FALSE(CJobInfoMetadataFiles::List(7001, "BlockLevelBitmaps", names).IsError());
    // Without --name the bitmap is kept under its own file name.
    EXPECT_EQ(std::list<std::string>{"v.bmp"}, names);

    // Wrong usage is 2; a file that is no bitmap is not kept (1).
    const std::vector<std::vector<std::string>> usage = {
        {}, {"diff", "--old", oldImage}, {"store", "--job", "0", "--file", bmp}, {"show"}, {"frobnicate"},
        {"diff", "--old", oldImage, "--new", newImage, "--volume", "/v", "--out", bmp, "--block-size", "0"}};
    for (const auto& args : usage)
        EXPECT_EQ(2, CBlockBitmapTool::Run(args, out, err)) << testing::PrintToString(args);
    // The job is known and the usage correct, so only the content of the file decides here; giving
    // a name does not get around that check.
    EXPECT_EQ(1, CBlockBitmapTool::Run({"store", "--job", "7001", "--file", oldImage, "--name", "x.bmp"}, out, err));
}
