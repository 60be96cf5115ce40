/*
 * Runs the split that follows a scan and checks that ordinary and hard-link collect files together
 * name each path once. ScanVolume drives files through a real chain and registers the resulting
 * collect file in the callback's output list; RunStep then runs the base split and the hard-link
 * split on that same list, and CollectSet reads the outcome back from disk. Further tests make the
 * step fail through an occupied target, a failing sync, a truncated file or a throwing manager,
 * and check that no collect file is added. The manager is static and outlives a single step, so
 * tests that repeat a scan reset it first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CHardLinkInterfaceV2.h"
#include "Scan/Unix/CHardLinkSplitCollectFiles.h"
#include "Scan/Unix/CUnixScanJobCallback.h"
#include "Scan/Unix/CUnixSplitCollectFiles.h"
#include "Scan/Unix/HCollectLine.h"
#include "Scan/Unix/HardLinkManagerCriticalException.h"
#include "hardlinks/HardLinkTestSupport.h"

using namespace hardlinktest;

namespace
{
// Gives the base split and the hard-link split the same number of parts without any configuration
// behind it.
class CFixedSplitOptions : public CPostProcessingOptions
{
public:
    explicit CFixedSplitOptions(int n) : m_n(n) {}
    int GetCollectFileSplitCount() const override { return m_n; }

private:
    int m_n;
};

// The Unix callback of a job with "HL:enable" and "Client:IndexV2".
class CJobCallback : public CUnixScanJobCallback
{
public:
    // Both options are in the bag before the callback receives it, so its first link is already a
    // version 2 link.
    CJobCallback(const std::shared_ptr<CFileNameFactory>& ptrFactory, const std::string& strResults)
    {
        m_ptrFileNameFactory = ptrFactory;
        m_strResultsPath = strResults;
        CBagPtr bag = std::make_shared<CBag>();
        SXScannerConfigurationBagId::idHardLinkEnable.Write(*bag, true);
        SXScannerConfigurationBagId::idIndexV2.Write(*bag, true);
        EXPECT_FALSE(SetScannerConfigurationBag(bag).IsError());
    }
};

// Writes what the end link writes on the ordinary road: a collect line for each file.
class CCollectWriter : public CItemConsumer
{
public:
    explicit CCollectWriter(const std::shared_ptr<CFlatCollectFile>& ptrFile) : m_ptrFile(ptrFile) {}
    CZuError Process(const CItemPtr& ptrItem) override
    {
        // Folders succeed without a line, which is why the path counts in the tests include files
        // only.
        if (ptrItem->IsFolder())
            return CZuError::Success();
        return m_ptrFile->Process(ptrItem);
    }

private:
    std::shared_ptr<CFlatCollectFile> m_ptrFile;
};

class HardLinkSplitStepTest : public CHardLinkFixture
{
protected:
    HardLinkSplitStepTest() : factory(Factory()), callback(factory, results) {}

    // Scans a volume folder through its chain: hard-link link, then the ordinary collect writer.
    void ScanVolume(int n, const std::string& strFolder)
    {
        // The volume number n names the collect file, numbers the hard-link consumer and becomes
        // the index of the resource, so the three stay matched.
        auto collect = std::make_shared<CFlatCollectFile>(0, factory->WorkUnitCollect(n), "w");
        CTestChainEnd chain;
        auto writer = std::make_shared<CCollectWriter>(collect);
        // The hard-link link is put in front of this one. It keeps the paths of multi-link files,
        // and what it passes on is written as ordinary lines.
        CItemConsumerPtr head = std::make_shared<CStopLinkTo>(writer, chain.end);
        ASSERT_FALSE(callback.CreateAndAddHardLinkConsumer(n, head).IsError());
        consumertest::CConsumerScanCallback scan;
        scan.head = head;
        ASSERT_FALSE(scan.Scan({strFolder}, 4).IsError());
        // The ordinary file is closed before it is registered, so its content is complete when
        // RunStep starts.
        ASSERT_FALSE(collect->Close().IsError());
        COutputResources resource;
        resource.m_nIndex = n;
        resource.m_strSourceVolume = strFolder;
        resource.m_strVolumeId = "vol" + std::to_string(n);
        resource.m_ptrCollectConsumer = collect;
        callback.GetListOutputGroupsRef().push_back(resource);
    }

    // Hands every item to the writer and keeps the end link reachable below it.
    class CStopLinkTo : public CItemConsumerChain
    {
    public:
        // The end link goes to the base class only as the next consumer; Process below does not
        // forward to it, so it receives no items from here.
        CStopLinkTo(const CItemConsumerPtr& ptrWriter, const CItemConsumerPtr& ptrEnd)
            : CItemConsumerChain(ptrEnd, 0), m_ptrWriter(ptrWriter)
        {
        }
        CZuError Process(const CItemPtr& ptrItem) override { return m_ptrWriter->Process(ptrItem); }

    private:
        CItemConsumerPtr m_ptrWriter;
    };

    // The collect split of the base, then the hard-link half of the step.
    CZuError RunStep(int nParts, CHardLinkSplitCollectFiles** ppStep = nullptr)
    {
        // A reference, not a copy: collect files added by either split appear in the callback's
        // own list, where CollectSet and the statistics find them.
        std::list<COutputResources>& records = callback.GetListOutputGroupsRef();
        // The list size serves as the last used number, which holds because the tests number their
        // volumes from 1 without gaps.
        const int nLast = int(records.size());
        CUnixSplitCollectFiles base(std::make_shared<CFixedSplitOptions>(nParts), factory, records, nLast);
        CZuError error = base.Run();
        if (error.IsError())
            return error;
        // Built after the base split has run, because new hard-link parts are numbered from its
        // last collect number: after volumes 1 and 2 with one part, they become 3 and 4. If the
        // base split fails, step keeps its former value.
        step.reset(new CHardLinkSplitCollectFiles(std::make_shared<CFixedSplitOptions>(nParts), factory, records,
                                                  base.GetLastCollectNumber(), callback.GetHardLinkConsumers(),
                                                  callback.GetScannerConfigurationBag(), 7));
        // Set before the step runs, so the caller gets the pointer even when the step fails.
        if (ppStep)
            *ppStep = step.get();
        return step->SplitAndMergeHardLinks();
    }

    // Every path of the collect set, ordinary lines and the records of the files that
    // "Merged_split_config" marks with "H", with the number of times it appears.
    std::map<std::string, int> CollectSet(std::set<int>* pHardLinkFiles = nullptr)
    {
        // A line "H3 1 " splits into "H3" and "1", and only 3 is marked. Skipping empty pieces
        // matters: the trailing blank would otherwise give an empty member, whose first character
        // is then compared.
        std::set<int> marked;
        for (const std::string& line : Lines(Result("Merged_split_config")))
            for (const std::string& member : FXString::Split(line, " ", FXString::kSplitSkipEmpty))
                if (member[0] == 'H')
                    marked.insert(std::stoi(member.substr(1)));
        std::map<std::string, int> paths;
        for (const COutputResources& record : callback.GetListOutputGroupsRef())
            for (const std::string& line : Lines(factory->WorkUnitCollect(record.m_nIndex)))
            {
                std::string start, path;
                bool hasSize = false;
                uint64_t size = 0;
                // The two kinds of file have different line formats, so the mark decides which
                // parser reads the lines.
                if (marked.count(record.m_nIndex))
                {
                    std::vector<std::string> fields;
                    parseHCollectLine(line, fields);
                    if (fields.size() == 6)
                        ++paths[decodeFileName(fields[5])];
                }
                else if (CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size))
                    ++paths[path];
            }
        if (pHardLinkFiles)
            *pHardLinkFiles = marked;
        return paths;
    }

    // Declared before callback, because members are initialised in this order and the callback's
    // constructor takes the factory.
    std::shared_ptr<CUnixFileNameFactory> factory;
    CJobCallback callback;
    std::unique_ptr<CHardLinkSplitCollectFiles> step;
};

TEST_F(HardLinkSplitStepTest, WithoutLinksOrManagerOnlyTheBaseSplitRuns)
{
    std::list<COutputResources> records;
    // With an empty list of links the step must succeed at once, even with a null bag.
    CHardLinkSplitCollectFiles none(std::make_shared<CFixedSplitOptions>(1), factory, records, 0, {}, CBagPtr(), 0);
    EXPECT_FALSE(none.SplitAndMergeHardLinks().IsError());
    // Here a link exists but no manager was set up by a scan. That counts as nothing to do, not as
    // a failure.
    std::list<std::shared_ptr<CHardLinkInterface>> links{
        std::make_shared<CHardLinkInterface>(results, factory, 1, CItemConsumerPtr(), false)};
    CHardLinkSplitCollectFiles noManager(std::make_shared<CFixedSplitOptions>(1), factory, records, 0, links, CBagPtr(), 0);
    EXPECT_FALSE(noManager.SplitAndMergeHardLinks().IsError());
    EXPECT_FALSE(Exists(Result("HCollect_split_config")));
}

TEST_F(HardLinkSplitStepTest, AScanOfTwoVolumesEndsWithACompleteCollectSet)
{
    std::set<std::string> multi;
    std::set<std::string> single;
    uint64_t ullSingleBytes = 0, ullMultiBytes = 0;
    for (int volume = 1; volume <= 2; ++volume)
        for (int file = 0; file < 6; ++file)
        {
            // Each volume gets six multi-link files of 10 to 60 bytes and six single files of 3
            // bytes. That makes 26 multi paths, 12 single ones, 420 bytes of multi-link data and
            // 36 bytes of single data over both volumes.
            const std::string strBase = Data("v" + std::to_string(volume) + "/d" + std::to_string(file % 2) + "/");
            const std::string strMain = strBase + "m" + std::to_string(file);
            std::vector<std::string> links{strBase + "link " + std::to_string(file)};
            // One file per volume has a third name, outside its folder and with a line feed in it.
            if (file == 3)
                links.push_back(Data("v" + std::to_string(volume) + "/new\nline"));
            MakeFile(strMain, std::string(size_t(10 * (file + 1)), 'm'), links);
            multi.insert(strMain);
            multi.insert(links.begin(), links.end());
            // Added once per file, not per name, since the names share the same data.
            ullMultiBytes += uint64_t(10 * (file + 1));
            MakeFile(strBase + "s" + std::to_string(file), "sss");
            single.insert(strBase + "s" + std::to_string(file));
            ullSingleBytes += 3;
        }
    ScanVolume(1, Data("v1"));
    ScanVolume(2, Data("v2"));
    ASSERT_EQ(2u, callback.GetHardLinkConsumers().size());

    CHardLinkSplitCollectFiles* pStep = nullptr;
    ASSERT_FALSE(RunStep(1, &pStep).IsError());

    std::set<int> hardLinkFiles;
    std::map<std::string, int> paths = CollectSet(&hardLinkFiles);
    // The sizes show that no path is missing or extra, and the loop below that none was written
    // twice, for instance in both an ordinary and a hard-link file.
    EXPECT_EQ(multi.size() + single.size(), paths.size());
    for (const auto& entry : paths)
        EXPECT_EQ(1, entry.second) << entry.first;
    for (const std::string& path : multi)
        EXPECT_EQ(1u, paths.count(path)) << path;
    EXPECT_EQ((std::set<int>{3, 4}), hardLinkFiles);

    // The split files show the pairing step by step: volumes 1 and 2 each yield one part, the
    // parts become collect files 3 and 4, and the merged file lists each of them beside the
    // ordinary file of its volume.
    EXPECT_EQ("1 1 \n2 2 \n", CTempAgentHome::ReadFile(Result("HCollect_split_config")));
    EXPECT_EQ("1\n2\n", CTempAgentHome::ReadFile(Result("split_config.orig")));
    EXPECT_EQ("3,1\n4,2\n", CTempAgentHome::ReadFile(Result("split_config")));
    EXPECT_EQ("H3 1 \nH4 2 \n", CTempAgentHome::ReadFile(Result("Merged_split_config")));
    EXPECT_EQ(2, pStep->CountOfAddedCollectFiles());
    EXPECT_TRUE(log.Has(3, "Update total number of collect files to 2"));

    // The records of a file stand together in its part.
    std::vector<std::string> lines = Lines(factory->WorkUnitCollect(3));
    std::set<std::string> seen;
    std::string last;
    for (const std::string& line : lines)
    {
        std::vector<std::string> fields;
        parseHCollectLine(line, fields);
        if (fields.size() != 6)
            continue;
        const std::string key = fields[1] + "/" + fields[2];
        // A key may repeat directly after itself, but once another key has come between, the
        // insert fails. The sequence A A B A is therefore reported at its last record.
        EXPECT_TRUE(key == last || seen.insert(key).second) << "records of " << key << " apart";
        last = key;
    }

    // Totals: each path once, each file's data once.
    int nResources = 0, nCollectFiles = 0;
    long long llItems = 0, llDeleted = 0;
    unsigned long long ullData = 0, ullFolders = 0;
    // The qualified name calls the CScanJobCallback version directly, even if a derived class
    // overrides it.
    ASSERT_FALSE(callback.CScanJobCallback::GetScanStats(nResources, nCollectFiles, llItems, ullData, ullFolders, llDeleted)
                     .IsError());
    // Two ordinary files and two hard-link parts make four.
    EXPECT_EQ(4, nResources);
    EXPECT_EQ(4, nCollectFiles);
    EXPECT_EQ((long long)(multi.size() + single.size()), llItems);
    // The data total covers the 36 bytes of single files only; the 420 bytes of multi-link files
    // are reported by GetHardLinkTotalSize.
    EXPECT_EQ(ullSingleBytes, ullData);
    EXPECT_EQ(ullMultiBytes, callback.GetHardLinkTotalSize());
    EXPECT_FALSE(Exists(Result("HCollectInc1.qdf")));
}

TEST_F(HardLinkSplitStepTest, WithSeveralPartsTheHardLinkDataIsCutBySize)
{
    for (int file = 0; file < 8; ++file)
        MakeFile(Data("v1/m" + std::to_string(file)), std::string(100, 'x'), {Data("v1/l" + std::to_string(file))});
    MakeFile(Data("v1/s"), "s");
    ScanVolume(1, Data("v1"));
    ASSERT_FALSE(RunStep(4).IsError());

    std::set<int> hardLinkFiles;
    std::map<std::string, int> paths = CollectSet(&hardLinkFiles);
    // Eight files with two names each, and one single file.
    EXPECT_EQ(17u, paths.size());
    // 1600 bytes of registered paths over 4 parts: a part closes once its files hold more than
    // 400 bytes, so the first part takes five files and the second the other three.
    EXPECT_EQ(2u, hardLinkFiles.size());
    // The limit counts 100 bytes per path, 8 * 2 * 100 / 4 = 400, while a part's fill counts them
    // once per file. Four files reach exactly 400, which is not above the limit, so the fifth
    // still goes in and closes the part.
    uint64_t ullRecords = 0;
    for (const COutputResources& record : callback.GetListOutputGroupsRef())
        if (hardLinkFiles.count(record.m_nIndex))
        {
            const uint64_t count = record.m_ptrCollectConsumer->getProcessedItemsCount();
            // One line of the file is the header, which is not a processed item.
            EXPECT_EQ(count, Lines(factory->WorkUnitCollect(record.m_nIndex)).size() - 1);
            // Every multi-link file here has two names, so an odd count would mean that its
            // records were spread over two parts.
            EXPECT_EQ(0u, count % 2) << "a file was cut";
            ullRecords += count;
        }
    EXPECT_EQ(16u, ullRecords);
    EXPECT_EQ(2, step->CountOfAddedCollectFiles());
    EXPECT_TRUE(log.Has(3, "Update total number of collect files to 2"));
    // Ten items are the two names of five files.
    EXPECT_TRUE(log.Has(3, "Closing temporary hcollect 1 with 10 items reported"));
    // 8 * 100 bytes: the total counts a file's data once, however the parts were cut.
    EXPECT_EQ(800u, callback.GetHardLinkTotalSize());
}

TEST_F(HardLinkSplitStepTest, AFailureOfTheMergeFailsTheStepAndReplacesNoCollectFile)
{
    MakeFile(Data("v1/m"), "mmm", {Data("v1/l")});
    ScanVolume(1, Data("v1"));
    // A collect file that no resource names where the part would go.
    CTempAgentHome::WriteFile(factory->WorkUnitCollect(2), "*?" "?/other|1\n");
    // One volume was scanned, so the hard-link part would become collect file 2, the name that is
    // already taken.
    CZuError error = RunStep(1);
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("HardLinkManager CRITICAL EXCEPTION"));
    // The step's error carries what made the merge fail.
    EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("Collect file " + factory->WorkUnitCollect(2) + " exists"))
        << error.AsString();
    EXPECT_EQ("*?" "?/other|1\n", CTempAgentHome::ReadFile(factory->WorkUnitCollect(2)));
    EXPECT_EQ(0, step->CountOfAddedCollectFiles());
    // The list still holds just the scanned volume, so a failed merge leaves no resource for a
    // part behind.
    EXPECT_EQ(1u, callback.GetListOutputGroupsRef().size());
}

// Every sync of an open file whose path ends with this name fails (EIO): the disk did not take
// the file's last data. Other files sync as usual.
std::string g_unsyncedName;

int SyncFailingFor(int fd)
{
    char target[4096];
    // The writer passes only a descriptor, so the path is looked up through /proc. readlink adds
    // no terminating zero, hence the string is built from the returned length. If the lookup
    // fails, the path is empty and the real fsync is used.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    const std::string path = n > 0 ? std::string(target, size_t(n)) : std::string();
    // An empty name switches the failure off. The length test must come before the subtraction,
    // which would wrap around for a path shorter than the name.
    if (!g_unsyncedName.empty() && path.size() >= g_unsyncedName.size() &&
        path.compare(path.size() - g_unsyncedName.size(), g_unsyncedName.size(), g_unsyncedName) == 0)
    {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

// A hard-link collect file or part whose close cannot make it whole is never read or moved on as
// if complete: the step fails and the merge adds no collect file.
TEST_F(HardLinkSplitStepTest, AHardLinkFileThatCannotBeClosedWholeFailsTheStep)
{
    struct Case
    {
        const char* name;
        const char* file;  // the file whose sync fails
    } cases[] = {
        {"the scan's hard-link collect file", "/HCollectInc1.qdf"},
        {"a part of the split", "/HCollectInc1.tmp"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The static manager still knows the files of the previous case, so it is dropped before
        // the same paths are scanned again.
        CHardLinkInterface::ResetHardLinkManager();
        // RunStep takes the list size as the last collect number, so a leftover resource would
        // shift the numbers of this case.
        callback.GetListOutputGroupsRef().clear();
        MakeFile(Data("v1/m"), "mmm", {Data("v1/l")});
        ScanVolume(1, Data("v1"));
        // Static because the writer is given a pointer to it. Renames stay real, so the failing
        // sync is the only disturbance. It is installed after the scan, which means the first case
        // fails when the step closes the scan's file.
        static const CAtomicFileWriter::SOps ops = {&SyncFailingFor, &::rename};
        g_unsyncedName = c.file;
        CAtomicFileWriter::SetOpsForTest(&ops);
        CZuError error = RunStep(1);
        // Put back before the first ASSERT, which leaves the test on failure and would otherwise
        // let later tests run with the failing sync.
        CAtomicFileWriter::SetOpsForTest(nullptr);
        g_unsyncedName.clear();
        ASSERT_TRUE(error.IsError()) << "the split took a file it could not close whole for complete";
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
        EXPECT_TRUE(log.HasPart(-1, std::string("Cannot close the hard-link collect file [") + results + c.file + "]"));
        EXPECT_EQ(0, step->CountOfAddedCollectFiles());
        EXPECT_EQ(1u, callback.GetListOutputGroupsRef().size());
        // The next case creates the same names again, and link fails on a name that exists.
        // Removing a result that was not written is no error, so one list serves both cases.
        std::filesystem::remove_all(data);
        for (const char* name : {"HCollectInc1.qdf", "HCollectInc1.tmp", "HCollect_split_config", "split_config",
                                 "CollectInc1.qdf", "hardLinks.dat"})
            std::filesystem::remove(Result(name));
    }
}

// A hard-link collect file cut short between the scan and the split (the disk gave back less
// than was written) fails the step with the file and the line in the job's error.
TEST_F(HardLinkSplitStepTest, AHardLinkFileCutShortFailsTheStepNamingItsLine)
{
    MakeFile(Data("v1/m"), "mmm", {Data("v1/l")});
    ScanVolume(1, Data("v1"));
    const std::string text = CTempAgentHome::ReadFile(Result("HCollectInc1.qdf"));
    // The header line and one record for each of the two names.
    ASSERT_EQ(3u, Lines(Result("HCollectInc1.qdf")).size());
    ASSERT_EQ(0, ::truncate(Result("HCollectInc1.qdf").c_str(), off_t(text.size() - 3)));
    CZuError error = RunStep(1);
    ASSERT_TRUE(error.IsError()) << "the split used a file cut short";
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("The hard-link collect file [" + Result("HCollectInc1.qdf") +
                                                      "] is incomplete or damaged: line 3: the last line has no line feed"))
        << error.AsString();
    EXPECT_EQ(0, step->CountOfAddedCollectFiles());
}

// A manager whose split throws the non-critical exception.
class CThrowingManager : public HardLinkManagerV2
{
public:
    explicit CThrowingManager(bool bRecords)
    {
        // A collect number in this set makes the manager look as if a scan had recorded files,
        // without any file on disk.
        if (bRecords)
            m_setHCollectNumbers.insert(1);
    }
    bool SplitHCollectFile(unsigned int, bool, unsigned int) override { throw HardLinkManagerBaseException("odd"); }
};

TEST_F(HardLinkSplitStepTest, ANonCriticalFailureFailsTheStepWhenFilesWereRecorded)
{
    std::list<COutputResources> records;
    std::list<std::shared_ptr<CHardLinkInterface>> links{
        std::make_shared<CHardLinkInterface>(results, factory, 1, CItemConsumerPtr(), true)};
    // The same exception is thrown in both rounds. With recorded files the step must fail, since
    // their paths would be lost from the collect set; without any there is nothing to lose and it
    // succeeds.
    for (bool bRecords : {true, false})
    {
        CHardLinkInterface::ResetHardLinkManager();
        {
            // The mutex guards the static manager pointer. The inner block limits the lock to the
            // exchange and releases it before the step runs.
            auto_lock guard(CHardLinkInterface::s_mutexHardLinkTable);
            CHardLinkInterface::s_ptrHardLinkManager = std::make_shared<CThrowingManager>(bRecords);
        }
        CHardLinkSplitCollectFiles split(std::make_shared<CFixedSplitOptions>(1), factory, records, 0, links, CBagPtr(), 0);
        CZuError error = split.SplitAndMergeHardLinks();
        EXPECT_EQ(bRecords, error.IsError());
        if (bRecords)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
        }
    }
    // The exception is logged in both rounds, also in the one that returns success.
    EXPECT_EQ(2u, log.Count("HardLinkManagerBaseException non-critical exception Handled: odd", -1));
}
}  // namespace
