// Scan totals with the Unix corrections, and the items of symbolic-link targets.
#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <functional>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "FinishTestSupport.h"
#include "Platform/ContentMapper/CContentMapper.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "support/CLogCapture.h"

namespace
{
class CStatsCallback : public CFinishCallback
{
public:
    using CFinishCallback::CFinishCallback;
    bool m_bManager = false;
    unsigned long long m_ullManagerSize = 0;

    // The totals as the job asks for them.
    ScanStats Totals()
    {
        ScanStats stats;
        EXPECT_FALSE(CollectScanStats(stats).IsError());
        return stats;
    }

protected:
    bool GetHardLinkManagerTotalSize(unsigned long long& ullSize) override
    {
        // Without a manager ullSize keeps the caller's value, and the false result is the sign
        // that there is no size to add.
        if (m_bManager)
            ullSize = m_ullManagerSize;
        return m_bManager;
    }
};

// A volume whose collect file holds n items of 10 bytes each.
void AddFilledVolume(CFinishCallback& callback, const std::string& strVolume, int n)
{
    callback.AddVolume(strVolume);
    // Counter gives the number of the newest record, so this line has to follow AddVolume
    // directly. The items are written with a size of 10, so volumes of 60 and 40 items give 100
    // items and 1000 bytes.
    auto ptrCollect = callback.CollectFileOf(callback.Counter());
    for (int i = 0; i < n; ++i)
        ASSERT_FALSE(ptrCollect->RawWriteItem("*??" + std::string("/f") + std::to_string(i) + "|10", 10).IsError());
}

// A mapper that knows every path and maps it to nothing.
class CEmptyAnswerMapper : public ContentMapperAPI
{
public:
    std::map<std::string, std::string> GetMappingTable() const override { return {}; }
    void SetMappingTable(const std::map<std::string, std::string>&) override {}
    bool TranslatePath(const std::string&, std::string& strMapped) const override
    {
        strMapped.clear();
        return true;
    }
    // Success with an empty path must be taken as no mapping: the last row of the link test
    // expects the source path to equal the local one.
    bool ReverseTranslatePath(const std::string&, std::string& strMapped) const override
    {
        strMapped.clear();
        return true;
    }
};

// A link item whose parent folder is reported without the trailing delimiter.
class CBareParentItem : public CFindFirstItem
{
public:
    using CFindFirstItem::CFindFirstItem;
    std::string GetLocalFullyQualifiedParentFolder() const override
    {
        // pop_back takes off the last character without looking at it, so the base result must not
        // be empty and has to end in the delimiter.
        std::string parent = CFindFirstItem::GetLocalFullyQualifiedParentFolder();
        parent.pop_back();
        return parent;
    }
};

void MakeLink(const std::string& strTarget, const std::string& strLink)
{
    // symlink stores the target text as given and does not check that it exists, which lets the
    // tests make dangling links and keep parts such as // and ./ for the code to resolve.
    ASSERT_EQ(symlink(strTarget.c_str(), strLink.c_str()), 0) << strLink;
}
}  // namespace

TEST(FinishStatsTest, CorrectionsForExtentsContainersAndHardLinks)
{
    struct Case
    {
        const char* name;
        std::function<void(CBag&, CStatsCallback&)> setup;
        long long llItems;
        unsigned long long ullDataSize;
    };
    // Extents leave the item count and containers join it: 100 - 10 + 4 = 94, or 90 with no
    // containers. The row without the multi-stream switch shows that the counts alone change
    // nothing. Hard links add to the size instead, 1000 + 5000 = 6000, and need their switch,
    // index v2 and a manager together.
    const std::vector<Case> cases = {
        {"no correction", [](CBag&, CStatsCallback&) {}, 100, 1000},
        {"extents and containers",
         [](CBag& b, CStatsCallback&) {
             b.Write("RegKey:MultiStreamExtentBackup", true);
             b.Write("TotalExtentCount", int64_t(10));
             b.Write("TotalContainerCount", int64_t(4));
         },
         94, 1000},
        {"no containers", [](CBag& b, CStatsCallback&) {
             b.Write("RegKey:MultiStreamExtentBackup", true);
             b.Write("TotalExtentCount", int64_t(10));
         },
         90, 1000},
        {"counts without multi-stream extent backup",
         [](CBag& b, CStatsCallback&) {
             b.Write("TotalExtentCount", int64_t(10));
             b.Write("TotalContainerCount", int64_t(4));
         },
         100, 1000},
        {"hard links with index v2",
         [](CBag& b, CStatsCallback& c) {
             b.Write("HL:enable", true);
             b.Write("Client:IndexV2", true);
             c.m_bManager = true;
             c.m_ullManagerSize = 5000;
         },
         100, 6000},
        {"hard links without index v2",
         [](CBag& b, CStatsCallback& c) {
             b.Write("HL:enable", true);
             c.m_bManager = true;
             c.m_ullManagerSize = 5000;
         },
         100, 1000},
        {"hard links without a manager",
         [](CBag& b, CStatsCallback&) {
             b.Write("HL:enable", true);
             b.Write("Client:IndexV2", true);
         },
         100, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFinishTestTree tree;
        CStatsCallback callback(tree.Results());
        AddFilledVolume(callback, "/data", 60);
        AddFilledVolume(callback, "/home", 40);
        // A volume with no items still counts as a resource but not as a collect file, hence 3 and
        // 2 below.
        callback.AddVolume("/empty");
        c.setup(*callback.Bag(), callback);
        CLogCapture log(2);

        const auto s = callback.Totals();

        EXPECT_EQ(s.nResources, 3);
        EXPECT_EQ(s.nCollectFiles, 2);
        EXPECT_EQ(s.llItems, c.llItems);
        EXPECT_EQ(s.ullDataSize, c.ullDataSize);
        EXPECT_EQ(s.llDeletedItems, 0);
        const bool bExtents = callback.Bag()->Exists("RegKey:MultiStreamExtentBackup");
        // Both lines belong to the extent correction and depend on the switch, so the row without
        // containers has them too.
        EXPECT_EQ(log.Count("Including TotalContainerCount [", 2), bExtents ? 1u : 0u) << log.Dump();
        EXPECT_EQ(log.Count("Exclude TotalExtentCount [10]  from Total items to Backup [100]", 2), bExtents ? 1u : 0u);
    }
}

TEST(FinishStatsTest, CompletionInTheScanUsesTheCorrectedItems)
{
    // Both runs hold 10 items and an extent count of 10; only the switch differs. With it 10 - 10
    // = 0 items are left and the job completes in the scan. bComplete starts as the opposite of
    // the expected answer, so the call has to set it.
    for (bool bExtents : {false, true})
    {
        SCOPED_TRACE(bExtents);
        CFinishTestTree tree;
        CStatsCallback callback(tree.Results(), 2);
        AddFilledVolume(callback, "/data", 10);
        callback.Bag()->Write("RegKey:MultiStreamExtentBackup", bExtents);
        callback.Bag()->Write("TotalExtentCount", int64_t(10));
        bool bComplete = !bExtents;
        ASSERT_FALSE(callback.ShouldCompleteInScan(bComplete).IsError());
        EXPECT_EQ(bComplete, bExtents);
    }
}

TEST(FinishStatsTest, LinkTargetsResolveToNormalisedLocalAndSourcePaths)
{
    CFinishTestTree tree;
    const std::string a = tree.Folder("a");
    tree.Folder("a/x");
    tree.File("a/b");
    tree.File("a/c");
    MakeLink("./b", a + "/dot");
    MakeLink("././b", a + "/dots");
    MakeLink("../c", a + "/x/up");
    // One target with a doubled slash, both dot forms and a trailing slash: the steps go into x,
    // back to a and on to b.
    MakeLink(a + "//x/.././b/", a + "/absolute");
    MakeLink("nothing/here", a + "/dangling");
    MakeLink("/", a + "/root");
    const std::string plain = tree.File("a/plain");
    // ".." after a link leads above the link's target, as the kernel takes it: "s/../g" is far/g,
    // not a/g (which exists too, so that a name taken by its letters would be found).
    tree.Folder("far/deep");
    tree.File("far/g");
    tree.File("a/g");
    MakeLink(tree.Root() + "/far/deep", a + "/s");
    MakeLink("s/../g", a + "/above");
    // A path with ".." is named as the walk reaches it, without the links on the way.
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(tree.Root().c_str(), real));
    // a.substr cuts off the tree root and leaves /a, so r is the folder a below the resolved root.
    // The temporary root may itself be reached through a link, and targets with .. are expected
    // without it.
    const std::string r = std::string(real) + a.substr(tree.Root().size());
    const std::string farG = std::string(real) + "/far/g";

    CFinishCallback callback(tree.Results());
    auto ptrMapper = std::make_shared<CContentMapper>();
    ptrMapper->SetMappingTable({{"/src", a}});
    struct Case
    {
        const char* link;
        ContentMapperAPIPtr mapper;
        std::string local;
        std::string source;
    };
    // Targets without .. keep the folder as the link's path spells it, those with .. get the
    // resolved one. With the mapper /src stands for a, so a/b goes back to /src/b; the root lies
    // outside the table and stays the same on both sides.
    const std::vector<Case> cases = {
        {"dot", nullptr, a + "/b", a + "/b"},
        {"dots", nullptr, a + "/b", a + "/b"},
        {"x/up", nullptr, r + "/c", r + "/c"},
        {"absolute", nullptr, r + "/b", r + "/b"},
        {"above", nullptr, farG, farG},
        {"root", nullptr, "/", "/"},
        {"dot", ptrMapper, a + "/b", "/src/b"},
        {"root", ptrMapper, "/", "/"},
        {"dot", std::make_shared<CEmptyAnswerMapper>(), a + "/b", a + "/b"},
    };
    auto ptrBag = std::make_shared<CBag>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.link);
        callback.SetMapper(c.mapper);
        const std::string link = a + "/" + c.link;
        struct stat status;
        ASSERT_EQ(lstat(link.c_str(), &status), 0);
        CItemPtr ptrLink = std::make_shared<CFindFirstItem>(ptrBag, link, status);
        CItemPtr ptrTarget;

        ASSERT_FALSE(callback.GetItemFromSymLink(ptrLink, ptrTarget).IsError());

        ASSERT_TRUE(ptrTarget);
        EXPECT_EQ(ptrTarget->GetLocalFullyQualifiedItemName(), c.local);
        EXPECT_EQ(ptrTarget->GetSourceFullyQualifiedItemName(), c.source);
        // The link's stat data must not pass to the target, which is another file. The bag, by
        // contrast, is the same shared object.
        EXPECT_FALSE(ptrTarget->HasStatData());
        EXPECT_EQ(ptrTarget->GetWorkUnitBag(), ptrBag);
    }

    // A parent reported without its delimiter still gets one at the joint.
    callback.SetMapper(nullptr);
    struct stat status;
    ASSERT_EQ(lstat((a + "/dot").c_str(), &status), 0);
    CItemPtr ptrBare = std::make_shared<CBareParentItem>(CBagPtr(), a + "/dot", status);
    CItemPtr ptrTarget;
    ASSERT_FALSE(callback.GetItemFromSymLink(ptrBare, ptrTarget).IsError());
    EXPECT_EQ(ptrTarget->GetLocalFullyQualifiedItemName(), a + "/b");

    // A link to nothing (directly, or through ".." above a link's target) is an error that
    // names the link, and no item.
    MakeLink("s/../../nothing", a + "/dangling-above");
    // The second link resolves step by step: s leads to far/deep, the first .. to far and the next
    // to the tree root, which has no entry named nothing.
    for (const char* dangling : {"dangling", "dangling-above"})
    {
        SCOPED_TRACE(dangling);
        ptrTarget.reset();
        CZuError error = callback.GetItemFromSymLink(ItemOf(a + "/" + dangling), ptrTarget);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kPathNotFound)) << error.AsString();
        EXPECT_NE(error.AsString().find("symbolic link " + a + "/" + dangling + " leads to "), std::string::npos)
            << error.AsString();
        EXPECT_FALSE(ptrTarget);
    }

    // An entry that is no link (any more) leads nowhere: no error, no item.
    ptrTarget = ItemOf(plain);
    // ptrTarget holds an item before the call, so the null found afterwards shows that the call
    // clears its output instead of leaving it alone.
    EXPECT_FALSE(callback.GetItemFromSymLink(ItemOf(plain), ptrTarget).IsError());
    EXPECT_FALSE(ptrTarget);
}

TEST(FinishStatsTest, LinksToAnotherOwnersFilesAreNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving files another owner needs root";
    struct passwd* pNobody = getpwnam("nobody");
    if (!pNobody)
        GTEST_SKIP() << "no user nobody on this host";
    const uid_t nobody = pNobody->pw_uid;

    CFinishTestTree tree;
    // The user passes through the folders of the tree (a user's link leads only where the user
    // could go).
    ASSERT_EQ(chmod(tree.Path().c_str(), 0711), 0);
    const std::string a = tree.Folder("a");
    const std::string rootFile = tree.File("a/root-owned");
    const std::string userFile = tree.File("a/user-owned");
    ASSERT_EQ(lchown(userFile.c_str(), nobody, -1), 0);
    struct Case
    {
        const char* name;
        std::string target;
        uid_t linkOwner;
        bool bFollowed;
        uint32_t code;  // the answer of a link not followed
    };
    // In these rows a link of nobody is followed to nobody's own file but not to root's, while
    // root's link may lead to either. A missing target is reported as not found, not as denied. In
    // the sixth row link and final file both belong to root; what stops it is to-sub, a link of
    // nobody that leads to root's folder a/sub. The last row goes the same way through root's own
    // link, so .. as such is no obstacle.
    const std::vector<Case> cases = {
        {"user link to root's file", rootFile, nobody, false, FXWin32::kAccessDenied},
        {"user link to the user's own file", userFile, nobody, true, 0},
        {"root's link to a user's file", userFile, 0, true, 0},
        {"user link to nothing", a + "/missing", nobody, false, FXWin32::kPathNotFound},
        {"user link to root's folder", "/", nobody, false, FXWin32::kAccessDenied},
        // ".." after a link: the link on the way is held to the rule as the walk would hold it.
        {"root's link through a user's link to root's folder, then \"..\"", a + "/to-sub/../root-owned", 0, false,
         FXWin32::kAccessDenied},
        {"root's link through root's link, then \"..\"", a + "/root-to-sub/../root-owned", 0, true, 0},
    };
    tree.Folder("a/sub");
    MakeLink(a + "/sub", a + "/to-sub");
    // lchown changes the link itself; chown would follow it and give a/sub to nobody, and the
    // folder has to stay root's for the sixth row. The group argument -1 leaves the group as it
    // is.
    ASSERT_EQ(lchown((a + "/to-sub").c_str(), nobody, -1), 0);
    MakeLink(a + "/sub", a + "/root-to-sub");
    CFinishCallback callback(tree.Results());
    callback.EnableSymLink();
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string link = a + "/link" + std::to_string(n++);
        MakeLink(c.target, link);
        ASSERT_EQ(lchown(link.c_str(), c.linkOwner, -1), 0);
        CLogCapture log(-1);
        CItemPtr ptrTarget;

        CZuError error = callback.GetItemFromSymLink(ItemOf(link), ptrTarget);

        EXPECT_EQ(bool(ptrTarget), c.bFollowed);
        EXPECT_EQ(error.IsError(), !c.bFollowed);
        if (!c.bFollowed)
        {
            EXPECT_TRUE(FXErrorUtil::IsWin32(error, c.code)) << error.AsString();
            // Counted before OnSymLink runs below, which looks at the same link again. The line is
            // written for a denied target and not for a missing one.
            EXPECT_EQ(log.Count("the target is not followed", -1), c.code == FXWin32::kAccessDenied ? 1u : 0u)
                << log.Dump();
            // Nothing reaches the queue of targets to scan (the link consumer lists the link).
            EXPECT_TRUE(FXErrorUtil::IsWin32(callback.OnSymLink(ItemOf(link)), c.code));
            EXPECT_TRUE(callback.GetSymLinkQueue()->empty());
        }
    }
}
