#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Base/CAgentHome.h"
#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/Services/ICache.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kJob = 8123;

std::string StubPath()
{
    for (const std::string& folder : CZuLibrary::GetLibraryFolders())
    {
        const std::string candidate = folder + "/" + CZuLibrary::GetLibraryNameForName("QDClientCache");
        if (access(candidate.c_str(), F_OK) == 0)
            return candidate;
    }
    return std::string();
}
} // namespace

TEST(ZuLibrary, LoadsTheClientCacheByItsLogicalNameAndCallsIt)
{
    CTempAgentHome home("skerro_zulib");
    EXPECT_EQ("libQDClientCache.so", CZuLibrary::GetLibraryNameForName("QDClientCache"));
    CZuLibrary library;
    CZuError error = library.Load(CZuLibrary::GetLibraryNameForName("QDClientCache"));
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_TRUE(library.IsLoaded());
    void* entry = nullptr;
    ASSERT_FALSE(library.GetAddress("getCacheManagerInstance", entry).IsError());
    ICacheManager* manager = reinterpret_cast<PFN_GetCacheManagerInstance>(entry)();
    ASSERT_NE(nullptr, manager);
    {
        std::shared_ptr<ICache> cache;
        ASSERT_FALSE(manager->GetCache(17, cache).IsError());
        ASSERT_TRUE(cache);
        uint64_t value = 5;
        EXPECT_TRUE(FXErrorUtil::IsWin32(cache->GetValue(39, value), 1168));
        EXPECT_EQ(5u, value);
        CJobJournal::SetCurrentJobId(kJob);
        ASSERT_FALSE(cache->SetValue(41, 1).IsError());
        ASSERT_FALSE(cache->GetValue(41, value).IsError());
        EXPECT_EQ(1u, value);
        CJobJournal::SetCurrentJobId(0);
    }
    EXPECT_EQ(std::vector<std::string>{"ClientCache::SetValue 17 41 1"}, CJobJournal::ReadLines(kJob));

    EXPECT_EQ(127u, FXErrorUtil::GetWin32(library.GetAddress("noSuchEntry", entry)));
    EXPECT_EQ(nullptr, entry);
    library.Free();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(127u, FXErrorUtil::GetWin32(library.GetAddress("getCacheManagerInstance", entry)));
}

// A cache file that exists but cannot be read is not taken for an empty cache: a change fails and
// leaves the file, with every entry in it, as it was.
TEST(ZuLibrary, AnUnreadableCacheIsNeitherReadNorOverwritten)
{
    CTempAgentHome home("skerro_zulib");
    CZuLibrary library;
    ASSERT_FALSE(library.Load(CZuLibrary::GetLibraryNameForName("QDClientCache")).IsError());
    void* entry = nullptr;
    ASSERT_FALSE(library.GetAddress("getCacheManagerInstance", entry).IsError());
    ICacheManager* manager = reinterpret_cast<PFN_GetCacheManagerInstance>(entry)();
    ASSERT_NE(nullptr, manager);
    // Larger than a cache file may be: the safe open refuses it.
    const std::string folder = CAgentHome::Root() + "/ClientCache";
    std::filesystem::create_directories(folder);
    std::string text;
    while (text.size() <= (size_t(5) << 20))
        text += "7 123456789\n";
    CTempAgentHome::WriteFile(folder + "/18.cache", text);
    {
        std::shared_ptr<ICache> cache;
        ASSERT_FALSE(manager->GetCache(18, cache).IsError());
        uint64_t value = 0;
        EXPECT_TRUE(cache->GetValue(7, value).IsError());
        EXPECT_TRUE(cache->SetValue(8, 1).IsError());
    }
    EXPECT_EQ(text, CTempAgentHome::ReadFile(folder + "/18.cache"));
    library.Free();
}

// Only a regular file that no one else may change is loaded; names never search elsewhere.
TEST(ZuLibrary, RefusesWhatItMustNotLoad)
{
    CTempAgentHome home("skerro_zulib");
    const std::string stub = StubPath();
    ASSERT_FALSE(stub.empty());
    const std::string copy = home.Path() + "/libcopy.so";
    std::filesystem::copy_file(stub, copy);
    const std::string link = home.Path() + "/liblink.so";
    ASSERT_EQ(0, symlink(stub.c_str(), link.c_str()));
    ASSERT_EQ(0, chmod(copy.c_str(), 0755));

    CZuLibrary library;
    EXPECT_FALSE(library.Load(copy).IsError());
    library.Free();
    struct Row
    {
        const char* name;
        std::string library;
        mode_t mode;
        const char* reason;
    } rows[] = {
        {"unknown logical name", "libNoSuchLibrary.so", 0, "not found"},
        {"relative path", "lib/libQDClientCache.so", 0, "not absolute"},
        {"symbolic link", link, 0, "not a regular file"},
        {"group-writable file", copy, 0775, "writable by group or others"},
        {"missing file", home.Path() + "/nothing.so", 0, "not found"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.mode)
        {
            ASSERT_EQ(0, chmod(row.library.c_str(), row.mode));
        }
        CZuError error = library.Load(row.library);
        EXPECT_EQ(126u, FXErrorUtil::GetWin32(error));
        EXPECT_NE(std::string::npos, error.AsString().find(row.reason)) << error.AsString();
        EXPECT_FALSE(library.IsLoaded());
    }
}
