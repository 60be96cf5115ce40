// The content-store engine's walk over scripted pages: paging, bucket runs, the last page
// (return code 1), failing return codes and hand-over failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnit.h"
#include "Scan/CScannerOptions.h"
#include "Scan/Lorestack/CLorestackItem.h"
#include "Scan/Lorestack/CLorestackScanEngine.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "support/CTempAgentHome.h"

namespace
{
// Pages of documents by start index, with the return code of each.
class CScriptedQueries : public ObjSrvQueriesInterface
{
public:
    // The return code belongs to the page, so a page can carry documents and an ending or failing
    // code together.
    struct Page
    {
        std::vector<ObjSrvDocument_t> documents;
        int rc;
    };
    std::map<int, Page> pages;
    std::vector<std::string> calls;

    int getListOfDocsToBackup(int nStart, int nCount, int64_t llTime, std::list<ObjSrvDocument_t>& listDocs, int& nRc,
                              const std::string&) override
    {
        // Recorded before the lookup, so a request for a start with no page is seen by the tests
        // as well.
        calls.push_back(std::to_string(nStart) + " " + std::to_string(nCount) + " " + std::to_string(llTime));
        auto page = pages.find(nStart);
        // A start without a page gives an empty list and code 0, which is how a scripted walk runs
        // out of documents.
        listDocs.clear();
        nRc = 0;
        if (page != pages.end())
        {
            listDocs.assign(page->second.documents.begin(), page->second.documents.end());
            nRc = page->second.rc;
        }
        return nRc;
    }
};

// Records every group opened and the documents each received; the document whose logical path
// is `failOn` is refused.
class CRecordingCallback : public CScannerCallback
{
public:
    class CHandler : public COutputHandler
    {
    public:
        // The handler keeps the group's index, not a reference to it, because opening another
        // group can move the vector's elements. The owner is held by reference and must outlive
        // the handler.
        CHandler(CRecordingCallback& owner, size_t group) : m_owner(owner), m_group(group) {}
        CZuError OnItem(const CItemPtr& ptrItem) override
        {
            auto* pDocument = dynamic_cast<CLorestackItem*>(ptrItem.get());
            if (!pDocument)
                return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "not a document");
            // Checked before recording, so a refused document never appears in its group. The
            // default empty failOn matches none of the documents, whose logical paths all start
            // with a slash.
            if (pDocument->getLogicalPath() == m_owner.failOn)
                return FXErrorUtil::ErrorWin32(FXLOC, 112, "disk full");
            m_owner.groups[m_group].second.push_back(pDocument->getLogicalPath());
            return CZuError();
        }

    private:
        CRecordingCallback& m_owner;
        size_t m_group;
    };

    CRecordingCallback() : options(std::make_shared<CScannerOptions>())
    {
        // The engine refuses to start without this time. It comes back as the third number of each
        // recorded query.
        SXScannerConfigurationBagId::idLorestackBackupRefTime.Write(*options->GetConfigurationBag(), int64_t(1234));
    }
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override
    {
        ptrOptions = options;
        return CZuError();
    }
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override
    {
        // Added before the handler is made, so size() - 1 is the index of this very group. A
        // volume name that comes again gets a new entry and is not merged with the earlier one.
        groups.push_back({strVolume, {}});
        ptrHandler = std::make_shared<CHandler>(*this, groups.size() - 1);
        return CZuError();
    }

    std::shared_ptr<CScannerOptions> options;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::string failOn;
};

// The scan-failure list: records the logical path and error code of each failure.
class CFailureList : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override
    {
        auto* pDocument = dynamic_cast<CLorestackItem*>(ptrItem.get());
        if (!pDocument)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "not a document");
        // The code is kept next to the path, so a test can check why the document failed as well
        // as that it did.
        failures.push_back(pDocument->getLogicalPath() + " " + std::to_string(ptrItem->GetErrorCode()));
        return CZuError();
    }
    std::vector<std::string> failures;
};

class ContentStoreEngineTest : public ::testing::Test
{
protected:
    // The counter gives every document its own physical path, even when logical paths repeat. With
    // withFile false the path is set but nothing is created there, which makes the document a
    // missing file for the engine.
    ObjSrvDocument_t Document(const std::string& logical, int bucket, bool withFile = true)
    {
        ObjSrvDocument_t document;
        document.logicalPath = logical;
        document.versionGUID = "G";
        document.bucketNumber = bucket;
        document.physicalPath = dir.Path() + "/" + std::to_string(++m_files);
        if (withFile)
            CTempAgentHome::WriteFile(document.physicalPath, logical);
        return document;
    }
    CZuError Walk()
    {
        // Set on each walk because tests replace the callback, and a new one has no failure list
        // yet. Tests must put their queries and callback in place before calling this.
        callback->SetScanFailureConsumer(failureList);
        // Kept in the fixture so that a test can give the same engine a second work unit after the
        // walk.
        engine = std::make_shared<CLorestackScanEngine>(queries);
        engine->SetScannerCallback(callback);
        return engine->ProcessWorkUnit(std::make_shared<CWorkUnit>("unit"));
    }

    CTempAgentHome dir{"lorestack"};
    std::shared_ptr<CScriptedQueries> queries = std::make_shared<CScriptedQueries>();
    std::shared_ptr<CRecordingCallback> callback = std::make_shared<CRecordingCallback>();
    std::shared_ptr<CFailureList> failureList = std::make_shared<CFailureList>();
    std::shared_ptr<CLorestackScanEngine> engine;

private:
    int m_files = 0;
};

typedef std::vector<std::pair<std::string, std::vector<std::string>>> Groups;
}  // namespace

TEST_F(ContentStoreEngineTest, PagesOfAHundredAndBucketRunsInOrder)
{
    std::vector<ObjSrvDocument_t> first;
    // Documents 0 to 98 are in bucket 3 and document 99 in bucket 4, so the bucket changes on the
    // last entry of a full page.
    for (int i = 0; i < 100; ++i)
        first.push_back(Document("/d" + std::to_string(i), i < 99 ? 3 : 4));
    queries->pages[1] = {first, 0};
    // A document whose physical file is missing is a scan failure, handed to no group and
    // opening none; bucket 3 coming back opens a new group.
    queries->pages[101] = {{Document("/missing", 9, false), Document("/e", 3)}, 0};
    ASSERT_FALSE(Walk().IsError());

    // The next start is the old one plus the documents received: 1 + 100 = 101, then 101 + 2 =
    // 103. The missing document counts too, or the third start would be 102. No page exists at
    // 103, and the empty answer ends the walk.
    EXPECT_EQ((std::vector<std::string>{"1 100 1234", "101 100 1234", "103 100 1234"}), queries->calls);
    // Three groups, not four: bucket 9 held only the missing document.
    ASSERT_EQ(3u, callback->groups.size());
    EXPECT_EQ("backet_3", callback->groups[0].first);
    EXPECT_EQ(99u, callback->groups[0].second.size());
    EXPECT_EQ((std::pair<std::string, std::vector<std::string>>{"backet_4", {"/d99"}}), callback->groups[1]);
    // Bucket 3 was interrupted by bucket 4, so its return opens a third group and does not add to
    // the first. Groups follow runs in the listing, not distinct bucket numbers.
    EXPECT_EQ((std::pair<std::string, std::vector<std::string>>{"backet_3", {"/e"}}), callback->groups[2]);
    EXPECT_EQ((std::vector<std::string>{"/missing " + std::to_string(ENOENT)}), failureList->failures);

    // A second work unit of the same job lists nothing again.
    ASSERT_FALSE(engine->ProcessWorkUnit(std::make_shared<CWorkUnit>("second")).IsError());
    // Still the three queries of the first work unit: the engine remembers that its listing is
    // done.
    EXPECT_EQ(3u, queries->calls.size());
}

TEST_F(ContentStoreEngineTest, LastPageFailingCodesAndRefusedHandOvers)
{
    struct Row
    {
        const char* name;
        int rc;
        const char* failOn;
        bool fails;
        const char* text;
        std::vector<std::string> handed;
    } rows[] = {
        {"return code 1 hands its page over, then ends", 1, "", false, "", {"/a", "/b"}},
        {"return code 5 fails", 5, "", true, "getListOfDocsToBackup failed with return code 5", {}},
        {"a refused hand-over stops the walk", 0, "/a", true, "disk full", {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // New queries and a new callback for each row, so calls and groups of one row cannot count
        // in the next.
        queries = std::make_shared<CScriptedQueries>();
        callback = std::make_shared<CRecordingCallback>();
        callback->failOn = row.failOn;
        queries->pages[1] = {{Document("/a", 1), Document("/b", 1)}, row.rc};
        // The first page holds two documents, so a walk that went on would ask for start 3 and
        // find this page. That would show both as a second call and as "/c" among the documents
        // handed over.
        queries->pages[3] = {{Document("/c", 1)}, 0};
        const CZuError error = Walk();
        EXPECT_EQ(row.fails, error.IsError());
        // An empty text is found at position 0, so this check always holds for the row that
        // succeeds.
        EXPECT_NE(std::string::npos, error.AsString().find(row.text)) << error.AsString();
        // Groups are joined into one list because only the documents matter here. In the refused
        // row a group has been opened but is empty, which gives the expected empty list.
        std::vector<std::string> handed;
        for (const auto& group : callback->groups)
            handed.insert(handed.end(), group.second.begin(), group.second.end());
        EXPECT_EQ(row.handed, handed);
        EXPECT_EQ(1u, queries->calls.size()) << "nothing is listed after the end";
    }
}

TEST_F(ContentStoreEngineTest, MissingBackupTimeIsRefused)
{
    // The new options lack the reference time that the callback's constructor writes.
    callback->options = std::make_shared<CScannerOptions>();
    const CZuError error = Walk();
    EXPECT_NE(std::string::npos, error.AsString().find("Backup Time is not prepared by Scan Job options"));
    // The time is checked before the first query, so nothing has been listed when the walk is
    // refused.
    EXPECT_TRUE(queries->calls.empty());
}

// A document without its file is never dropped unseen: with no scan-failure list, or one that
// refuses it, the walk stops with that error.
TEST_F(ContentStoreEngineTest, DocumentWithoutItsFileAndNowhereToRecordItStopsTheWalk)
{
    class CRefusingList : public CItemConsumer
    {
    public:
        CZuError Process(const CItemPtr&) override { return FXErrorUtil::ErrorWin32(FXLOC, 112, "disk full"); }
    };
    struct Row
    {
        const char* name;
        std::shared_ptr<CItemConsumer> list;
        const char* text;
    };
    for (const Row& row : {Row{"no list", nullptr, "No scan-failure list"},
                           Row{"a refusing list", std::make_shared<CRefusingList>(), "disk full"}})
    {
        SCOPED_TRACE(row.name);
        queries = std::make_shared<CScriptedQueries>();
        callback = std::make_shared<CRecordingCallback>();
        // The missing document stands between two good ones, and code 1 would end the walk
        // normally after this page, so the error can only come from the document that could not be
        // recorded.
        queries->pages[1] = {{Document("/a", 1), Document("/missing", 1, false), Document("/b", 1)}, 1};
        // The steps of Walk() are repeated here because Walk() would install the fixture's
        // accepting list in place of the row's.
        callback->SetScanFailureConsumer(row.list);
        engine = std::make_shared<CLorestackScanEngine>(queries);
        engine->SetScannerCallback(callback);
        const CZuError error = engine->ProcessWorkUnit(std::make_shared<CWorkUnit>("unit"));
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find(row.text)) << error.AsString();
        // The error must also name the document, since no failure list holds a record of it.
        EXPECT_NE(std::string::npos, error.AsString().find("/missing")) << error.AsString();
    }
}
