/*
 * Checks the small parts around a scan one at a time, without running a walk: consumer chains,
 * items, work units, typed settings, the engine's output handler and folder listings. An item
 * passes down a chain of consumers until a link fails or the chain ends, and the engine hands
 * items to its callback only while an output handler is open. Work units must be assigned before
 * they are finalized, since finalizing spreads the filters over the units and then calls the
 * examine hook. The cases share no state; those that need real paths make their own temporary
 * folder.
 */
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <list>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Platform/ScanEngine/CScanEngine.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "WalkerTestSupport.h"

using namespace walkertest;

namespace
{
class CTarget : public CItemConsumerChain
{
public:
    // The id is fixed at 0 because the lookup goes by type alone; only the next link matters here.
    explicit CTarget(const CItemConsumerPtr& next = CItemConsumerPtr()) : CItemConsumerChain(next, 0) {}
};

// Not a chain link; holds a consumer of its own that the lookup must not reach.
class CWrapper : public CItemConsumer
{
public:
    CItemConsumerPtr inner = std::make_shared<CTarget>();
};

// Its error code is distinctive, so a test can tell that a link handed on this very error and not
// one of its own.
class CFailingConsumer : public CItemConsumer
{
public:
    virtual CZuError Process(const CItemPtr&) { return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied); }
};

// Counts calls of the examine hook and returns a chosen result. A default CZuError is no error, so
// a test that leaves result alone lets finalizing succeed.
class CExaminingManager : public CWorkUnitManager
{
public:
    int examined = 0;
    CZuError result;
    virtual CZuError ExamineWorkUnits()
    {
        ++examined;
        return result;
    }
};
}

TEST(ItemConsumerChain, ForwardsToTheNextLinkOrSucceedsAtTheEnd)
{
    CItemPtr item = std::make_shared<CItem>();
    CItemConsumerChain last;
    EXPECT_FALSE(last.Process(item).IsError());

    // The next consumer refuses the item, so the link must return that same error and leave its
    // processed count at 0: a failed item is not a processed one.
    CItemConsumerChain link(std::make_shared<CFailingConsumer>(), 3);
    EXPECT_TRUE(FXErrorUtil::IsWin32(link.Process(item), FXWin32::kAccessDenied));
    EXPECT_EQ(link.getProcessedItemsCount(), 0u);
    EXPECT_EQ(link.GetConsumerId(), 3);
    CItemConsumerPtr next;
    link.GetNextConsumer(next);
    EXPECT_TRUE(std::dynamic_pointer_cast<CFailingConsumer>(next) != nullptr);
}

TEST(ItemConsumerChain, LookupFindsTheNearestConsumerOfTheType)
{
    // An empty pointer is a valid start for the lookup and yields an empty result.
    EXPECT_FALSE(getItemConsumerInstanceOf<CTarget>(CItemConsumerPtr()));

    auto second = std::make_shared<CTarget>();
    auto first = std::make_shared<CTarget>(second);
    // The search begins with the consumer it is given, so first wins although second, of the same
    // type, stands behind it.
    EXPECT_EQ(getItemConsumerInstanceOf<CTarget>(first), first);

    auto behindLinks = std::make_shared<CItemConsumerChain>(std::make_shared<CItemConsumerChain>(second, 0), 0);
    EXPECT_EQ(getItemConsumerInstanceOf<CTarget>(behindLinks), second);

    // The walk stops at a link that is neither the type nor a chain link.
    auto wrapped = std::make_shared<CItemConsumerChain>(std::make_shared<CWrapper>(), 0);
    EXPECT_FALSE(getItemConsumerInstanceOf<CTarget>(wrapped));
}

// Expected values are whole flag bytes, so a setter that touched a neighbour's bit would show. Ad
// hoc adds 0x10 to 0xC0, giving 0xD0. Apple double and selected for access then add 0x28 together,
// giving 0xE8; clearing apple double takes away 0x20 and leaves 0xC8.
TEST(Item, FlagsChangeOnlyTheirOwnBit)
{
    CItem item;
    item.setNewInImage();
    item.setSelected();
    EXPECT_EQ(item.GetFlags(), 0xC0);
    item.SetAdHocItem(true);
    EXPECT_EQ(item.GetFlags(), 0xD0);
    item.SetAdHocItem(false);
    EXPECT_TRUE(item.isNewInImage());
    EXPECT_TRUE(item.isSelected());
    item.SetAppleDoubleFile(true);
    item.SetSelectedForAccess(true);
    EXPECT_EQ(item.GetFlags(), 0xE8);
    item.SetAppleDoubleFile(false);
    EXPECT_FALSE(item.IsAppleDoubleFile());
    EXPECT_TRUE(item.IsSelectedForAccess());
    EXPECT_EQ(item.GetFlags(), 0xC8);
}

TEST(Item, NamesBagsAndStatus)
{
    struct Case
    {
        const char* local;
        const char* source;
        const char* name;
        const char* localParent;
        const char* sourceParent;
    };
    // An empty source means that the item's source name is its local name. The root is its own
    // name and has no parent, a trailing slash is not part of the name ("/data/folder/" gives
    // "folder" in "/data/"), and parents keep their closing slash.
    const Case cases[] = {
        {"/", "", "/", "", ""},
        {"/a", "", "a", "/", "/"},
        {"/mnt/snap/x/y z", "/x/y z", "y z", "/mnt/snap/x/", "/x/"},
        {"/data/folder/", "", "folder", "/data/", "/data/"},
    };
    for (const Case& c : cases)
    {
        CItem item(CBagPtr(), c.local, c.source);
        EXPECT_EQ(item.GetItemName(), c.name) << c.local;
        EXPECT_EQ(item.GetLocalFullyQualifiedParentFolder(), c.localParent) << c.local;
        EXPECT_EQ(item.GetSourceFullyQualifiedParentFolder(), c.sourceParent) << c.local;
        EXPECT_EQ(item.GetSourceFullyQualifiedItemName(), std::string(*c.source ? c.source : c.local));
        EXPECT_EQ(item.GetFullyQualifiedItemName(), c.local);
    }

    // An item built without bags still has a writable item bag; it is not a folder.
    CItem bare;
    EXPECT_FALSE(bare.IsFolder());
    EXPECT_FALSE(bare.GetWorkUnitBag());
    ASSERT_TRUE(bare.GetItemBag());
    // Both calls must return the same bag; with a fresh one each time, the error code written
    // below would be lost before it is read back.
    EXPECT_EQ(bare.GetItemBag(), bare.GetItemBag());
    bare.SetErrorCode(13);
    int32_t code = 0;
    EXPECT_FALSE(bare.GetItemBag()->Read("errorCode", code).IsError());
    EXPECT_EQ(code, 13);

    struct stat status = {};
    status.st_mode = S_IFREG | 0644;
    status.st_size = 1234;
    status.st_mtim.tv_sec = 1600000000;
    status.st_mtim.tv_nsec = 500;
    status.st_ino = 42;
    CFindFirstItem file(CBagPtr(), "/f", status);
    EXPECT_TRUE(file.IsRegularFile());
    EXPECT_EQ(file.GetFileSize(), 1234u);
    EXPECT_EQ(file.GetFileId(), 42u);
    EXPECT_EQ(file.GetLastWriteTime().AsUnixTime(), 1600000000);
    // System time counts in steps of 100 ns, so the 500 ns of the status add 5 to the value of the
    // whole second.
    EXPECT_EQ(file.GetLastWriteTime().AsSystemTime(), CTimeStamp::FromUnixTime(1600000000).AsSystemTime() + 5);
    EXPECT_EQ(file.GetFindFirstRawData()->st_size, 1234);
}

TEST(WorkUnitManager, FinalizeCompletesUnitsInCaseInsensitiveOrder)
{
    CTempDir temp;
    std::string upper = temp.Path() + "/B";
    std::string lower = temp.Path() + "/c";
    mkdir(upper.c_str(), 0755);
    mkdir(lower.c_str(), 0755);
    auto manager = std::make_shared<CExaminingManager>();
    ASSERT_FALSE(manager->AssignSourceWorkUnit(lower).IsError());
    // The trailing slash is dropped from the key, as the expected order below shows; the missing
    // folder fails with ENOENT and leaves no entry in the map.
    ASSERT_FALSE(manager->AssignSourceWorkUnit(upper + "/").IsError());
    EXPECT_TRUE(FXErrorUtil::IsErrNo(manager->AssignSourceWorkUnit(temp.Path() + "/missing"), ENOENT));
    manager->GetWorkUnitMap()["zz-empty"] = CWorkUnitPtr();  // logged and skipped
    std::vector<std::string> order;
    for (const auto& entry : manager->GetWorkUnitMap())
        order.push_back(entry.first);
    EXPECT_EQ(order, (std::vector<std::string>{upper, lower, "zz-empty"}));

    // Set form: two filters differing only in case are two items.
    std::set<std::string, __less_fscase_cmp> none;
    std::set<std::string, __less_fscase_cmp> filters = {"/x/*.TMP", "/x/*.tmp"};
    ASSERT_FALSE(manager->FinalizeWorkUnits(none, filters, none, none, none).IsError());
    EXPECT_EQ(manager->examined, 1);
    // The keys are asked for in the opposite case to the one they were assigned in, so at() finds
    // them only because the map ignores case. Each unit got both filters.
    for (const char* key : {"b", "C"})
    {
        CWorkUnitPtr unit = manager->GetWorkUnitMap().at(temp.Path() + "/" + key);
        EXPECT_EQ(unit->GetScanPaths().size(), 1u);
        EXPECT_EQ(unit->GetFilters()->GetFilterCount(), 2u);
        EXPECT_TRUE(unit->GetScanContent()->Empty());
        EXPECT_TRUE(unit->GetSystemFilters()->Empty());
    }
}

TEST(WorkUnitManager, FinalizeStopsAtTheFirstFailure)
{
    CTempDir temp;
    for (const char* name : {"/a", "/b"})
        mkdir((temp.Path() + name).c_str(), 0755);
    // With no units at all the hook still runs once, and its error becomes the result of
    // finalizing.
    CExaminingManager empty;
    empty.result = FXErrorUtil::ErrorWin32(FXLOC, 31);
    std::list<std::string> none;
    EXPECT_TRUE(FXErrorUtil::IsWin32(empty.FinalizeWorkUnits(none, none, none, none, none), 31));
    EXPECT_EQ(empty.examined, 1);

    CExaminingManager manager;
    ASSERT_FALSE(manager.AssignSourceWorkUnit(temp.Path() + "/a").IsError());
    ASSERT_FALSE(manager.AssignSourceWorkUnit(temp.Path() + "/b").IsError());
    std::list<std::string> exceptions = {temp.Path() + "/a/x"};
    // Units are filled one after another. The first takes its exception, then "/f1" and "/f2", and
    // fails on the empty entry, so "/f4" is not added, the second unit stays empty and the hook is
    // not called. What the first unit already holds is not rolled back.
    std::list<std::string> filters = {"/f1", "/f2", "", "/f4"};  // the empty entry is refused
    CZuError error = manager.FinalizeWorkUnits(exceptions, filters, none, none, none);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
    EXPECT_EQ(manager.examined, 0);
    CWorkUnitPtr first = manager.GetWorkUnitMap().at(temp.Path() + "/a");
    CWorkUnitPtr second = manager.GetWorkUnitMap().at(temp.Path() + "/b");
    EXPECT_EQ(first->GetScanContent()->GetFilterCount(), 1u);
    EXPECT_EQ(first->GetFilters()->GetFilterCount(), 2u);
    EXPECT_TRUE(second->GetScanContent()->Empty());
    EXPECT_TRUE(second->GetFilters()->Empty());
}

TEST(ScannerCallback, GetParameterReadsTypedSettings)
{
    CScannerCallback noBag;
    bool flag = true;
    // Without a configuration bag a mandatory setting is an error, while an optional one succeeds
    // and leaves the caller's value as its default.
    EXPECT_TRUE(FXErrorUtil::IsWin32(noBag.GetParameter("k", flag, true), FXWin32::kInvalidData));
    EXPECT_FALSE(noBag.GetParameter("k", flag, false).IsError());
    EXPECT_TRUE(flag);

    CScannerCallback callback;
    CBagPtr bag = std::make_shared<CBag>();
    bag->Write("text", std::string("yes"));
    bag->Write("number", int32_t(7));
    ASSERT_FALSE(callback.SetScannerConfigurationBag(bag).IsError());

    int32_t number = 0;
    EXPECT_FALSE(callback.GetParameter("number", number, true).IsError());
    EXPECT_EQ(number, 7);
    std::string text = "unchanged";
    EXPECT_FALSE(callback.GetParameter("absent", text, false).IsError());
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(FXErrorUtil::IsWin32(callback.GetParameter("absent", text, true), FXWin32::kNotFound));
    // A value of the wrong type is an error even for an optional setting: only absence is excused.
    // The error names the property, and the caller's variable keeps its value.
    for (bool mandatory : {false, true})
    {
        flag = false;
        CZuError error = callback.GetParameter("text", flag, mandatory);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData));
        EXPECT_NE(error.AsString().find("PropertyName=[text]"), std::string::npos) << error.AsString();
        EXPECT_FALSE(flag);
    }
}

TEST(ScanEngine, OutputHandlerSlotAndDescription)
{
    CScanEngine engine;
    EXPECT_EQ(engine.getDescription(), "CScanEngine");
    // Closing is allowed before any handler was opened, and again after one was closed, as further
    // down.
    engine.CloseOutputHandler();
    CItemPtr item = std::make_shared<CItem>();
    // No handler is open yet, so the item is refused; after the callback is set and the handler
    // opened, the same item arrives once.
    EXPECT_TRUE(engine.ScanQueryCallback(item).IsError());
    auto callback = std::make_shared<CTestCallback>();
    engine.SetScannerCallback(callback);
    EXPECT_EQ(engine.GetScannerCallback(), callback);
    ASSERT_FALSE(engine.OpenOutputHandler("/v").IsError());
    EXPECT_FALSE(engine.ScanQueryCallback(item).IsError());
    EXPECT_EQ(callback->items->Count(), 1u);
    engine.CloseOutputHandler();
    engine.CloseOutputHandler();

    // A handler that was given no consumer accepts the item and reports success.
    CConsumerOutputHandler handler;
    EXPECT_FALSE(handler.OnItem(item).IsError());
}

TEST(PathEnumerator, ItemsOfPathsAndFolderListings)
{
    CTempDir temp;
    WriteFile(temp.Path() + "/one", "12345");
    mkdir((temp.Path() + "/sub").c_str(), 0755);
    CBasicPathEnumerator enumerator;
    CItemPtr item;
    // On failure the item pointer stays empty, so callers must look at the error before using it.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(enumerator.GetItemByPath(temp.Path() + "/none", "", item), ENOENT));
    EXPECT_FALSE(item);
    ASSERT_FALSE(enumerator.GetItemByPath(temp.Path() + "/one", "/src/one", item).IsError());
    EXPECT_EQ(item->GetFileSize(), 5u);
    EXPECT_EQ(item->GetSourceFullyQualifiedItemName(), "/src/one");
    EXPECT_TRUE(std::dynamic_pointer_cast<CFindFirstItem>(item) != nullptr);

    CItemPtr folder, entry;
    std::set<std::string> names;
    // FindFirst yields the folder itself and its first entry together; FindNext replaces the entry
    // until the listing is used up.
    CZuError error = enumerator.FindFirst(temp.Path(), folder, entry);
    while (!error.IsError())
    {
        names.insert(entry->GetItemName());
        error = enumerator.FindNext(entry);
    }
    // The loop ends on any error, so this tells a finished listing from a broken one. The set
    // below also shows that "." and ".." are not reported.
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kNoMoreFiles));
    EXPECT_TRUE(folder->IsFolder());
    EXPECT_EQ(names, (std::set<std::string>{"one", "sub"}));
}
