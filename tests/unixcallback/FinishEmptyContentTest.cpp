// Content that produced no collect line goes down its volume's chain in a full backup.
#include <gtest/gtest.h>

#include "Base/FXErrorUtil.h"
#include "FinishTestSupport.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/Mount/MountPathInfo.h"
#include "support/CLogCapture.h"

namespace
{
// Path and flag of an item a test volume received. The flag is false for items handed to Process
// directly and true for folders that ProcessEmptyScanContent added.
typedef std::vector<std::pair<std::string, bool>> Items;

// Restores an empty stale list.
class CStaleScope
{
public:
    // The stale list is static state, so the scope sets it for one test and the destructor clears
    // it. An earlier list does not come back, so two scopes must not be nested: the inner one
    // would end the outer one's list early.
    explicit CStaleScope(const std::list<std::string>& list) { MountPathInfo::SetStaleFSList(list); }
    ~CStaleScope() { MountPathInfo::SetStaleFSList({}); }
};

const std::string kMarker = "\\/\\/";
}  // namespace

TEST(FinishEmptyContentTest, ContentFoldersPrefixesAndEmptyNestedMountsAreAddedOnce)
{
    CFinishTestTree tree;
    const std::string T = tree.Root();
    tree.File("content/a");
    tree.Folder("content/empty");
    tree.File("content/file.txt");
    tree.Folder("content/mnt");
    tree.File("content/full/f");
    tree.Folder("wild");
    tree.Folder("stale/x");
    CFinishCallback callback(tree.Results());
    auto linkRoot = callback.AddVolume("/");
    auto linkContent = callback.AddVolume(T + "/content");
    auto linkMount = callback.AddVolume(T + "/content/mnt");
    auto linkFull = callback.AddVolume(T + "/content/full");
    // Gives two volumes an item of their own before the call, so of the two mounts nested below
    // content only mnt is empty and needs its root added. The a entry in the content list is
    // already collected and must not appear a second time.
    ASSERT_FALSE(linkContent->Process(ItemOf(T + "/content/a")).IsError());
    ASSERT_FALSE(linkFull->Process(ItemOf(T + "/content/full/f")).IsError());
    // The content folder itself was collected by the scan.
    CFinishIndexScope index(std::make_shared<CFinishIndex>(std::vector<std::string>{T + "/content"}));
    CStaleScope stale({T + "/stale"});
    CLogCapture log(4);

    // Eight entries: the stale one and the second wild pattern drop out, which leaves six lookups,
    // and the root of mnt makes seven. The repeated content/empty is looked up both times but
    // added once; file.txt is looked up and, as a file, yields no item.
    std::list<std::string> content = {T + "/content",
                                      T + "/content/empty",
                                      T + "/content/file.txt",
                                      T + "/wild/*.txt" + kMarker,
                                      T + "/content/a",
                                      T + "/wild/*.log" + kMarker,
                                      T + "/stale/x",
                                      T + "/content/empty"};
    ASSERT_FALSE(callback.ProcessEmptyScanContent(content).IsError());

    EXPECT_EQ(linkContent->Items(), (Items{{T + "/content/a", false}, {T + "/content/empty", true}}));
    EXPECT_EQ(linkRoot->Items(), (Items{{T + "/wild", true}}));
    EXPECT_EQ(linkMount->Items(), (Items{{T + "/content/mnt", true}}));
    EXPECT_EQ(linkFull->Items(), (Items{{T + "/content/full/f", false}}));
    EXPECT_EQ(callback.m_vecHandlerRequests,
              (std::vector<std::string>{T + "/content/empty", T + "/wild", "/", T + "/content/mnt"}));

    // Looked up: every content entry but the stale one and the second pattern of the same fixed
    // folder, and the root of the empty mount.
    EXPECT_EQ(log.Count(" adding to itemsToCheck", 3), 7u) << log.Dump();
    EXPECT_TRUE(log.Has(3, "Scan content without wildCard = " + T + "/wild"));
    const int stalePosition = log.IndexOf("Content [" + T + "/stale/x]");
    ASSERT_GE(stalePosition, 0);
    // The line right after the stale entry's own line belongs to the next content entry, so the
    // stale path is dropped before a lookup line is written for it.
    EXPECT_EQ(log.Lines()[stalePosition + 1].text, "Content [" + T + "/content/empty]");
    EXPECT_TRUE(log.Has(3, "Resource [" + T + "/content/mnt] processedCount=0"));
    EXPECT_TRUE(log.Has(4, T + "/content vs " + T + "/content/mnt = 1")) << log.Dump();
    // The added folders are in the collect files.
    EXPECT_EQ(callback.CollectFileOf(2)->getProcessedItemsCount(), 2u);
    // Records are numbered from 1 in the order of AddVolume: 2 is content with a and empty, 3 is
    // mnt with its own root.
    EXPECT_EQ(callback.CollectFileOf(3)->getProcessedItemsCount(), 1u);
}

TEST(FinishEmptyContentTest, AWildcardWithoutFixedFolderLooksUpTheRoot)
{
    CFinishTestTree tree;
    CFinishCallback callback(tree.Results());
    auto linkRoot = callback.AddVolume("/");
    CFinishIndexScope index(std::make_shared<CFinishIndex>(std::vector<std::string>{}));
    CLogCapture log(3);

    // The first pattern has nothing before its wildcard, so its prefix is empty and the lookup
    // falls back to the root folder. The second reaches the same folder by its leading slash.
    std::list<std::string> content = {"*.tmp" + kMarker, "/**/core" + kMarker};
    ASSERT_FALSE(callback.ProcessEmptyScanContent(content).IsError());

    EXPECT_TRUE(log.Has(3, "GetFilterPrefix is empty"));
    // "/**/core" has the fixed folder "/", the same as the first: one lookup, one item.
    EXPECT_EQ(log.Count(" adding to itemsToCheck"), 1u) << log.Dump();
    EXPECT_EQ(linkRoot->Items(), (Items{{"/", true}}));
}

TEST(FinishEmptyContentTest, MappedContentIsReadAtItsLocalPath)
{
    CFinishTestTree tree;
    const std::string local = tree.Folder("local/data");
    tree.Folder("plain");
    CFinishCallback callback(tree.Results());
    auto linkSource = callback.AddVolume("/src");
    auto linkPlain = callback.AddVolume(tree.Root() + "/plain");
    auto ptrMapper = std::make_shared<CContentMapper>();
    // For /src/data the mapper gives local/data below the test tree, and the lookup has to go
    // there, since the test creates no /src/data. The item still goes out under its source path.
    ptrMapper->SetMappingTable({{"/src", tree.Root() + "/local"}});
    callback.SetMapper(ptrMapper);
    CFinishIndexScope index(std::make_shared<CFinishIndex>(std::vector<std::string>{}));

    // The mapper knows the first path and not the second, which is read as it is.
    std::list<std::string> content = {"/src/data", tree.Root() + "/plain"};
    ASSERT_FALSE(callback.ProcessEmptyScanContent(content).IsError());

    EXPECT_EQ(linkSource->Items(), (Items{{"/src/data", true}}));
    EXPECT_EQ(linkPlain->Items(), (Items{{tree.Root() + "/plain", true}}));
}

TEST(FinishEmptyContentTest, Failures)
{
    CFinishTestTree tree;
    const std::string folder = tree.Folder("x");
    struct Case
    {
        const char* name;
        std::string content;
        bool bIndex;
        uint32_t uWin32;
        std::string text;
    };
    // None of the runs adds a volume, yet only the first fails with 13 for the missing handler.
    // The other two report 87 and 6, so a bad pattern and a missing index are reported ahead of
    // the handler. In [z-a] the range runs backwards, which makes the pattern malformed.
    const std::vector<Case> cases = {
        {"no handler even for the root", folder, true, 13, "Output handler is unconfigured for volume '/'"},
        {"a malformed wildcard", tree.Root() + "/[z-a]*" + kMarker, true, 87,
         "LoadRaw failed for wildcard scan path, ScanPath=" + tree.Root() + "/[z-a]*"},
        {"no dir-change index to ask", folder, false, 6, "the dir-change index is not open"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFinishCallback callback(tree.Results());
        std::shared_ptr<IncrementalDirChange::IIndex> ptrIndex;
        if (c.bIndex)
            ptrIndex = std::make_shared<CFinishIndex>(std::vector<std::string>{});
        // With bIndex false the scope installs a null pointer, which the call must answer with an
        // error.
        CFinishIndexScope index(ptrIndex);
        std::list<std::string> content = {c.content};

        CZuError error = callback.ProcessEmptyScanContent(content);

        EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.uWin32)) << error.AsString();
        EXPECT_NE(error.AsString().find(c.text), std::string::npos) << error.AsString();
    }
}
