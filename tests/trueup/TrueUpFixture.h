/*
 * Supplies the doubles and environment shared by the true-up tests. The fixture builds a temporary
 * agent home, registers a client and subclient, connects the job manager and installs an
 * in-memory-built image store, then hands tests a scanner callback and job records over the same
 * options. Images pass through the store's writer to a text file, and a comparison loads two of
 * them and reports differences to a sink. The recorders keep what reaches them as plain values and
 * can be told to fail. Because the store, job client and event interface are process-wide
 * instances, the fixture's destructor resets them.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Base/CAgentHome.h"
#include "Base/CAtomicFileWriter.h"
#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CServerAdmin.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Platform/TrueUp/CTrueUpDifferenceCallback.h"
#include "Platform/TrueUp/CTrueUpDirChangeParser.h"
#include "Platform/TrueUp/CTrueUpImageStore.h"
#include "Platform/TrueUp/TrueUpStateManager.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/IPostProcessConsumerInterface.h"
#include "Scan/_TrueUpConfig_.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace trueup
{
// The tests use kJobId - 1, that is 5149, for the job before this one.
const int64_t kJobId = 5150;
// Realmset 2 and subclient 17: the browse handler is expected to return these two numbers
// separately, and the index list is looked up by them.
const char* const kAppId = "2:17";

// A true-up image store of the tests: one text line per record, "<d|f>\t<encoded path>" followed
// by the record text; written to a temporary name and renamed at Commit. Compare loads both
// images and walks them in path order, leaving out what lies below a folder only in the index.
class CTestImageStore : public CTrueUpImageStore
{
public:
    struct SRecord
    {
        bool bFolder;
        CTrueUpDirChangeItemDataImplPtr ptrData;
    };

    // Gathers the whole image in memory, so a writer dropped before Commit leaves no file behind.
    // It holds the store by reference and must not outlive it.
    class CWriter : public IWriter
    {
    public:
        CWriter(const std::string& path, CTestImageStore& store) : m_path(path), m_store(store) {}
        CZuError Add(const std::string& strPath, bool bFolder, const CTrueUpDirChangeItemDataImplPtr& ptrData) override
        {
            // The flag is read at each Add, so a test can set it after the writer was created and
            // let an image fail halfway. A failed record adds nothing to the text.
            if (m_store.failAdd)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kWriteFault, "scripted write failure");
            // The path is escaped because Load cuts the line at "|" and at line ends; a raw one of
            // either in a name would break the record apart.
            m_text += std::string(bFolder ? "d" : "f") + "\t" + escapeFileName(strPath) + ptrData->FormatFields() + "\n";
            return CZuError::Success();
        }
        CZuError Commit() override { return CAtomicFileWriter::WriteWholeFile(m_path, m_text); }

    private:
        std::string m_path;
        std::string m_text;
        CTestImageStore& m_store;
    };

    CZuError CreateImage(const std::string& strPath, int64_t llJobId, std::unique_ptr<IWriter>& ptrWriter) override
    {
        lastImageJobId = llJobId;
        ptrWriter.reset(new CWriter(strPath, *this));
        return CZuError::Success();
    }

    // Reads an image back into a map ordered by path. On an error the records read so far stay in
    // the map, so the caller must drop it; Compare does so by returning at once.
    static CZuError Load(const std::string& path, std::map<std::string, SRecord>& records)
    {
        std::string text;
        CZuError error = FXFile::ReadWholeFile(path, text);
        if (error.IsError())
            return error;
        std::istringstream lines(text);
        std::string line;
        CTrueUpDirChangeParser parser;
        while (std::getline(lines, line))
        {
            std::vector<std::string> fields = FXString::Split(line, "|");
            // The piece before the first "|" is the kind letter, a tab and the escaped path. It is
            // copied out before the erase, which leaves just the fields the parser expects.
            const std::string head = fields[0];
            fields.erase(fields.begin());
            FVBasePtr ptrInfo;
            error = parser.GetItemInfo(ptrInfo, fields);
            if (error.IsError())
                return error.Push(FXLOC, "record [%s] of [%s]", line.c_str(), path.c_str());
            // The path starts at offset 2, after the letter and the tab: "f\t/d/b" gives "/d/b". A
            // path that occurs twice keeps its last record, and ptrData becomes null if the parser
            // returned another type.
            records[decodeFileName(head.substr(2))] =
                SRecord{head[0] == 'd', std::dynamic_pointer_cast<CTrueUpDirChangeItemDataImpl>(ptrInfo)};
        }
        return CZuError::Success();
    }

    CZuError Compare(const std::string& strIndexImage, const std::string& strScanImage, ICompareSink& sink,
                     CAbortOperationCheck& abortCheck) override
    {
        std::map<std::string, SRecord> index, scan;
        CZuError error = Load(strIndexImage, index);
        if (!error.IsError())
            error = Load(strScanImage, scan);
        if (error.IsError())
            return error;
        // Bit 1 marks a path of the index image and bit 2 one of the scan image, so 1 means only
        // indexed, 2 only scanned and 3 both. The map merges the two images and keeps the paths
        // sorted, which brings a folder before its contents.
        std::map<std::string, int> paths;
        for (const auto& entry : index)
            paths[entry.first] |= 1;
        for (const auto& entry : scan)
            paths[entry.first] |= 2;
        std::string deletedFolder;
        for (const auto& entry : paths)
        {
            // Checked before each path, so an abort takes effect between two reports and those
            // already made stand.
            if (abortCheck.IsAborted())
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted);
            const std::string& path = entry.first;
            // The slash is part of the comparison so that siblings with a common prefix are kept:
            // with "/d/old" deleted, "/d/old/inside" matches the seven characters "/d/old/", but
            // "/d/older" does not. Paths that the scan also saw are reported even below such a
            // folder.
            if (!deletedFolder.empty() && path.compare(0, deletedFolder.size() + 1, deletedFolder + "/") == 0 &&
                entry.second == 1)
                continue;
            if (entry.second == 1)
            {
                // The lookup by [] cannot insert an empty record here, because the bit was set
                // from a key of this same map. The same holds for the lookups in the other
                // branches.
                const SRecord& r = index[path];
                if (r.bFolder)
                    deletedFolder = path;
                error = sink.OnlyInIndexImage(path, r.bFolder, r.ptrData);
            }
            else if (entry.second == 2)
                error = sink.OnlyInScanImage(path, scan[path].bFolder, scan[path].ptrData);
            else
                error = sink.InBothImages(path, index[path].bFolder, index[path].ptrData, scan[path].bFolder,
                                          scan[path].ptrData);
            // The first error of the sink ends the walk and is returned unchanged.
            if (error.IsError())
                return error;
        }
        return CZuError::Success();
    }

    bool failAdd = false;
    // The job the last image was made for.
    int64_t lastImageJobId = -1;
};

// Records the differences as "new|updated|deleted <path> <size> <D|F> <collect> <acl>".
class CRecordingDifferences : public CTrueUpDifferenceCallback
{
public:
    CZuError OnNewItem(const CTrueUpDifferenceItemPtr& item) override { return Record("new", item); }
    CZuError OnUpdatedItem(const CTrueUpDifferenceItemPtr& item) override { return Record("updated", item); }
    CZuError OnDeletedItem(const CTrueUpDifferenceItemPtr& item) override { return Record("deleted", item); }

    std::vector<std::string> events;
    // Number of events to accept before failing. With 1 the first difference is recorded and the
    // second returns the error; as the count then stays at 1, later calls fail as well. The
    // default is a count no test reaches.
    size_t failAt = SIZE_MAX;

private:
    // The three callbacks all come here, so failAt counts new, updated and deleted items together
    // and events keeps the order in which they arrived.
    CZuError Record(const char* kind, const CTrueUpDifferenceItemPtr& item)
    {
        if (events.size() == failAt)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "scripted");
        events.push_back(std::string(kind) + " " + item->GetSourcePath() + " " + std::to_string(item->GetSize()) + " " +
                         (item->IsDirectory() ? "D" : "F") + " " + std::to_string(item->GetCollectField()) + " " +
                         (item->IsACLOnly() ? "acl" : "-"));
        return CZuError::Success();
    }
};

// A post-process consumer that records what it was handed (path, size, collect id) and may fail.
class CRecordingPostProcessConsumer : public IPostProcessConsumerInterface
{
public:
    struct SEntry
    {
        std::string path;
        uint64_t size;
        int32_t collectId;
        bool aclOnly;
        bool extentQualified;
    };
    CZuError Prepare(std::shared_ptr<CScanJobCallback>) override
    {
        // Counted before the result is returned, so a failing Prepare shows up in the count too.
        ++prepared;
        return failPrepare;
    }
    CZuError Process(const std::string& strPath, uint64_t ullSize, std::shared_ptr<CItem> ptrItem, int32_t nKind) override
    {
        // An item refused with failProcess is not recorded; entries holds just the accepted ones.
        if (!failProcess.IsError())
        {
            // Both start as false because the results of TryRead are ignored and the entry needs
            // defined values.
            bool acl = false, extent = false;
            ptrItem->GetItemBag()->TryRead("ItemACLOnly", acl);
            ptrItem->GetItemBag()->TryRead("ExtentQualifiedFile", extent);
            entries.push_back(SEntry{strPath, ullSize, nKind, acl, extent});
        }
        return failProcess;
    }
    int prepared = 0;
    CZuError failPrepare;
    CZuError failProcess;
    std::vector<SEntry> entries;
};

// A scan-job callback over a results folder: a file-name factory of the job's level, the
// scanner options' bag as its configuration bag, one recording post-process consumer.
class CTestCallback : public CScanJobCallback
{
public:
    // The options must exist before the callback, since their configuration bag is handed over
    // here. A test that replaces the options has to build a new callback as well.
    CTestCallback(const std::string& resultsFolder, std::shared_ptr<CScannerOptions> options, uint32_t level = 2)
    {
        m_strResultsPath = resultsFolder;
        m_ptrFileNameFactory = std::make_shared<CFileNameFactory>(level, resultsFolder);
        m_ptrScannerOptions = options;
        const CZuError error = SetScannerConfigurationBag(options->GetConfigurationBag());
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_FALSE(error.IsError()) << error.AsString();
        postProcess = std::make_shared<CRecordingPostProcessConsumer>();
    }
    std::string AsString() const override { return "TrueUpTestCallback"; }
    CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>&) override
    {
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
    }
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>&) override { return CZuError::Success(); }
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int, const std::string&) override
    {
        // Both arguments are ignored: whatever is asked for, the one factory made in the
        // constructor is returned.
        return m_ptrFileNameFactory;
    }
    std::shared_ptr<IPostProcessConsumerInterface> GetPostProcessConsumerInterface() override
    {
        // Clearing givePostProcess plays a job without a post-process consumer, while the recorder
        // itself stays readable for the test.
        return givePostProcess ? postProcess : nullptr;
    }
    void SetJobControl(std::shared_ptr<QDJobCtrlClient> ptrClient) { m_ptrJobCtrlClient = ptrClient; }

    bool givePostProcess = true;
    std::shared_ptr<CRecordingPostProcessConsumer> postProcess;
};

// A temporary agent home with client "client1", subclient 2:17 over <home>/data, the job
// manager connected for kJobId, the test image store installed and a results folder.
class TrueUpTest : public ::testing::Test
{
protected:
    TrueUpTest() : home("skerro_trueup", "home")
    {
        data = home.Path() + "/data";
        std::filesystem::create_directories(data);
        std::ostringstream out, err;
        std::istringstream in;
        // The client comes first because the subclient is added to it by name.
        EXPECT_EQ(0, CServerAdmin::Run({"client", "add", "--name", "client1"}, in, out, err)) << err.str();
        EXPECT_EQ(0, CServerAdmin::Run({"subclient", "add", "--client", "client1", "--app", kAppId, "--content", data},
                                       in, out, err))
            << err.str();
        results = home.Path() + "/results";
        std::filesystem::create_directories(results);
        EXPECT_TRUE(CBackupJobClient::createInstance("keyhub", kJobId, 0, 6, false, "tok-1"));
        store = std::make_shared<CTestImageStore>();
        // Installed for the whole process. A test class that wants the store behind it passes
        // nullptr in its own constructor, which runs after this one.
        CTrueUpImageStore::SetInstance(store);
        options = std::make_shared<CScannerOptions>();
        callback = std::make_shared<CTestCallback>(results, options);
    }
    ~TrueUpTest() override
    {
        // Runs after the destructors of derived fixtures and before the members go, so the
        // temporary home still exists while the shared instances are reset. The event interface is
        // reset too, although the constructor sets none, so that one installed by a test does not
        // reach the next.
        callback.reset();
        CTrueUpImageStore::SetInstance(nullptr);
        CBackupJobClient::resetInstance();
        ISendEventInterface::SetInstance(nullptr);
    }

    // The bag of the current options. After a test replaces the options, this returns the new bag,
    // so job options must be written after the replacement.
    CBagPtr Bag() { return options->GetConfigurationBag(); }
    // The true-up record of a job of subclient 2:17 with this test's callback and options.
    _TrueUpConfig_ Config(bool laptop = false, int64_t backupType = 2, bool lastFull = false)
    {
        // Takes callback and options as they are at the time of the call, so replacements must be
        // made before it.
        _TrueUpConfig_ config;
        config.m_bLaptopClient = laptop;
        config.m_bLastJobFull = lastFull;
        config.m_llBackupType = backupType;
        config.m_llJobId = kJobId;
        config.m_strApplicationId = kAppId;
        config.m_strClientName = "client1";
        config.m_ptrScanJobCallback = callback;
        config.m_ptrScannerOptions = options;
        return config;
    }
    std::string InResults(const std::string& name) const { return results + "/" + name; }
    std::string StateFile() const { return InResults("TrueupState.qdf"); }
    void Settings(const std::string& lines)
    {
        CTempAgentHome::WriteFile(CAgentHome::SettingsFile(), "[FileSystemAgent]\n" + lines);
    }
    int Admin(const std::vector<std::string>& arguments)
    {
        std::ostringstream out, err;
        std::istringstream in;
        int rc = CServerAdmin::Run(arguments, in, out, err);
        EXPECT_EQ(0, rc) << err.str();
        return rc;
    }
    // Writes the state file as a job before this one left it.
    void WriteState(bool dcReady, bool queryIndex, uint64_t refTime, int32_t jobType = 2, bool laptop = false)
    {
        // Both job numbers are those of the previous job, so a test that later finds kJobId in the
        // file knows that the handle wrote it.
        TrueUpStateManager state(kJobId - 1, kJobId - 1, jobType, refTime, dcReady, laptop);
        state.SetQueryIndexSet(queryIndex);
        // A fatal assertion leaves just this helper, not the calling test, which carries on with
        // the failure recorded.
        ASSERT_FALSE(state.SaveStatetoDoc(StateFile()).IsError());
    }
    std::vector<std::string> JournalCalls(const std::string& name) { return CJobJournal::ReadCalls(kJobId, name); }

    // Declared first and therefore destroyed last: the paths below are built from it, and the log
    // capture starts once the home exists but before the constructor body runs.
    CTempAgentHome home;
    CLogCapture log;
    std::string data;
    std::string results;
    std::shared_ptr<CTestImageStore> store;
    std::shared_ptr<CScannerOptions> options;
    std::shared_ptr<CTestCallback> callback;
};
}  // namespace trueup
