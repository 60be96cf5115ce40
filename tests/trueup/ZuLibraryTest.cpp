/*
 * Loads shared libraries through CZuLibrary and checks both what a loaded one can do and which
 * files are refused. The first two tests use the client cache library: load it, attach the plugin
 * host, look up the entry point, get a cache from the manager and wrap it in CClientCachePlugin.
 * The wrapper has to be gone before Free, because the code behind it lives in the library. The
 * others copy that library into temporary folders and vary its path, mode and owner, or load two
 * copies side by side.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "Base/CAgentHome.h"
#include "Base/CZuLibrary.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/PluginHost/CPluginHost.h"
#include "Platform/Services/ICache.h"
#include "Scan/CClientCachePlugin.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kJob = 8123;

// Finds the real library on disk so that tests can copy or link to it. The first folder that has
// it wins; an empty string means none does, and callers assert on that.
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
    // The logical name gains the "lib" prefix and the ".so" suffix; the folder is left for Load to
    // find.
    EXPECT_EQ("libQDClientCache.so", CZuLibrary::GetLibraryNameForName("QDClientCache"));
    CZuLibrary library;
    CZuError error = library.Load(CZuLibrary::GetLibraryNameForName("QDClientCache"));
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_TRUE(library.IsLoaded());
    void* entry = nullptr;
    ASSERT_FALSE(CPluginHost::Attach(library).IsError());
    ASSERT_FALSE(library.GetAddress("getCacheManagerInstance", entry).IsError());
    // The lookup gives an untyped address, so the compiler cannot check this cast:
    // PFN_GetClientCacheManager must match the library's function exactly.
    IClientCacheManager* manager = reinterpret_cast<PFN_GetClientCacheManager>(entry)();
    ASSERT_NE(nullptr, manager);
    {
        // The inner scope destroys the wrapper before the library is freed further down.
        IClientCache* pCache = nullptr;
        ASSERT_FALSE(manager->GetCache(17, pCache).IsError());
        std::shared_ptr<ICache> cache = std::make_shared<CClientCachePlugin>(pCache);
        ASSERT_TRUE(cache);
        // The 5 is there to show that a failed lookup leaves the caller's value alone.
        uint64_t value = 5;
        EXPECT_TRUE(FXErrorUtil::IsWin32(cache->GetValue(39, value), FXWin32::kNotFound));
        EXPECT_EQ(5u, value);
        // The change is journalled under the current job, so the id is set before SetValue and put
        // back to 0 afterwards.
        CJobJournal::SetCurrentJobId(kJob);
        ASSERT_FALSE(cache->SetValue(41, 1).IsError());
        ASSERT_FALSE(cache->GetValue(41, value).IsError());
        EXPECT_EQ(1u, value);
        CJobJournal::SetCurrentJobId(0);
    }
    // Exactly one line is expected: the two lookups leave no trace, and the change is recorded as
    // cache 17, key 41, value 1.
    EXPECT_EQ(std::vector<std::string>{"ClientCache::SetValue 17 41 1"}, CJobJournal::ReadLines(kJob));

    EXPECT_EQ(FXWin32::kProcNotFound, FXErrorUtil::GetWin32(library.GetAddress("noSuchEntry", entry)));
    // The pointer still held the first entry's address before this lookup, so null proves that a
    // failed lookup clears it.
    EXPECT_EQ(nullptr, entry);
    library.Free();
    EXPECT_FALSE(library.IsLoaded());
    // After Free a name that was found before gives the same error as an unknown one.
    EXPECT_EQ(FXWin32::kProcNotFound, FXErrorUtil::GetWin32(library.GetAddress("getCacheManagerInstance", entry)));
}

// A cache file that exists but cannot be read is not taken for an empty cache: a change fails and
// leaves the file, with every entry in it, as it was.
TEST(ZuLibrary, AnUnreadableCacheIsNeitherReadNorOverwritten)
{
    CTempAgentHome home("skerro_zulib");
    CZuLibrary library;
    ASSERT_FALSE(library.Load(CZuLibrary::GetLibraryNameForName("QDClientCache")).IsError());
    void* entry = nullptr;
    ASSERT_FALSE(CPluginHost::Attach(library).IsError());
    ASSERT_FALSE(library.GetAddress("getCacheManagerInstance", entry).IsError());
    IClientCacheManager* manager = reinterpret_cast<PFN_GetClientCacheManager>(entry)();
    ASSERT_NE(nullptr, manager);
    // Larger than a cache file may be: the safe open refuses it.
    const std::string folder = CAgentHome::Root() + "/ClientCache";
    std::filesystem::create_directories(folder);
    std::string text;
    // Each line is 12 bytes and a proper entry for key 7, so the text is readable in itself. The
    // loop stops at the first length above 5 * 1048576 = 5242880 bytes.
    while (text.size() <= (size_t(5) << 20))
        text += "7 123456789\n";
    CTempAgentHome::WriteFile(folder + "/18.cache", text);
    {
        IClientCache* pCache = nullptr;
        ASSERT_FALSE(manager->GetCache(18, pCache).IsError());
        std::shared_ptr<ICache> cache = std::make_shared<CClientCachePlugin>(pCache);
        uint64_t value = 0;
        // Key 7 is in the file, so reading it would have succeeded had the file been accepted.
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
    // A copy is used because one row below changes its mode, which must not touch the real
    // library.
    const std::string copy = home.Path() + "/libcopy.so";
    std::filesystem::copy_file(stub, copy);
    const std::string link = home.Path() + "/liblink.so";
    ASSERT_EQ(0, symlink(stub.c_str(), link.c_str()));
    // copy_file carries the source's permissions over, so the mode is set outright to start from a
    // known one.
    ASSERT_EQ(0, chmod(copy.c_str(), 0755));

    CZuLibrary library;
    // The copy loads with 0755. When it is refused below with 0775, the group's write permission
    // is the only difference.
    EXPECT_FALSE(library.Load(copy).IsError());
    library.Free();
    struct Row
    {
        const char* name;
        std::string library;
        // 0 leaves the file's mode alone, which also suits the rows whose file does not exist.
        mode_t mode;
        const char* reason;
    } rows[] = {
        {"unknown logical name", "libNoSuchLibrary.so", 0, "not found"},
        {"relative path", "lib/libQDClientCache.so", 0, "not absolute"},
        {"symbolic link", link, 0, "is a symbolic link"},
        {"group-writable file", copy, 0775, "writable by its group"},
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
        // The rows share one error code, so only the text tells which check refused the file.
        EXPECT_EQ(FXWin32::kModuleNotFound, FXErrorUtil::GetWin32(error));
        EXPECT_NE(std::string::npos, error.AsString().find(row.reason)) << error.AsString();
        EXPECT_FALSE(library.IsLoaded());
    }
}

// A library runs with the agent's rights: one that anybody but root or the agent's own account
// owns, or could have put in its place through a folder on the way, is refused with the reason.
TEST(ZuLibrary, LoadsOnlyWhatNobodyElseCouldHavePutThere)
{
    const struct passwd* user = getpwnam("skerrotest");
    if (geteuid() != 0 || !user)
        GTEST_SKIP() << "needs root and the account skerrotest";
    // getpwnam may return a pointer to storage that later lookups reuse, so the id is copied out
    // at once.
    const uid_t uid = user->pw_uid;
    CTempAgentHome home("skerro_zulib");
    const std::string stub = StubPath();
    ASSERT_FALSE(stub.empty());
    // A copy of the library at base/<folder>/libtrust.so, the folders made with these modes.
    const std::string base = home.Path();
    // mkdir applies the umask to its mode, so chmod sets the wanted bits afterwards. The owner
    // changes last, and the group is always root's.
    auto folder = [&](const std::string& name, mode_t mode, uid_t owner = 0) {
        const std::string path = base + "/" + name;
        EXPECT_EQ(0, mkdir(path.c_str(), 0700)) << path;
        EXPECT_EQ(0, chmod(path.c_str(), mode));
        EXPECT_EQ(0, chown(path.c_str(), owner, 0));
        return path;
    };
    auto library = [&](const std::string& in, mode_t mode = 0755, uid_t owner = 0) {
        const std::string path = in + "/libtrust.so";
        std::filesystem::copy_file(stub, path);
        EXPECT_EQ(0, chmod(path.c_str(), mode));
        EXPECT_EQ(0, chown(path.c_str(), owner, 0));
        return path;
    };
    // Mode 01777 lets anyone create entries, but the sticky bit keeps users from renaming or
    // deleting those of others. It is made ahead of the table because three rows build on it.
    const std::string shared = folder("shared", 01777);
    // The sticky rows mark the boundary: a folder of root's inside the shared one is accepted,
    // since others can neither replace nor write to it, while a library lying directly in the
    // shared folder is refused although root owns it.
    struct Row
    {
        const char* name;
        // A function, so that the files are made when the row's turn comes and a failure while
        // making them is reported under its name.
        std::function<std::string()> make;  // the library's path
        const char* reason;                 // nullptr: loaded
    } rows[] = {
        {"root's library in root's folder", [&] { return library(folder("good", 0755)); }, nullptr},
        {"root's folder in a shared sticky folder", [&] { return library(folder("shared/root", 0755)); }, nullptr},
        {"a user's library (0644)", [&] { return library(folder("users", 0755), 0644, uid); }, "it is owned by skerrotest"},
        {"in a user's folder", [&] { return library(folder("userfolder", 0755, uid)); }, "is owned by skerrotest"},
        {"in a group-writable folder", [&] { return library(folder("team", 0775)); }, "is writable by its group"},
        {"in a shared sticky folder itself", [&] { return library(shared); }, "is writable by others"},
        {"in a user's folder in a shared sticky folder",
         [&] { return library(folder("shared/user", 0755, uid)); }, "in it is owned by skerrotest"},
        {"through a link to a user's folder",
         [&] {
             // The link sits in root's folder and only the folder it leads to belongs to the user,
             // so a check of the path as written would miss the owner.
             const std::string real = folder("linked", 0755, uid);
             library(real);
             EXPECT_EQ(0, symlink(real.c_str(), (base + "/link").c_str()));
             return base + "/link/libtrust.so";
         },
         "is owned by skerrotest"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = row.make();
        CZuLibrary loaded;
        CZuError error = loaded.Load(path);
        EXPECT_EQ(row.reason == nullptr, loaded.IsLoaded());
        if (!row.reason)
        {
            EXPECT_FALSE(error.IsError()) << error.AsString();
            continue;
        }
        EXPECT_EQ(FXWin32::kModuleNotFound, FXErrorUtil::GetWin32(error));
        const std::string text = error.AsString(eErrorOutputText);
        // The message must name the path as the caller gave it, also in the row that goes through
        // a link.
        EXPECT_NE(std::string::npos, text.find("Library [" + path + "] is refused")) << text;
        EXPECT_NE(std::string::npos, text.find(row.reason)) << text;
        if (std::string(row.reason).find("uid") != std::string::npos)
        {
            EXPECT_NE(std::string::npos, text.find("uid " + std::to_string(uid))) << text;
        }
    }
}

// Libraries are loaded through the descriptor that was checked; a descriptor number used again
// after another library that stays loaded went by it never loads that other library in its place.
TEST(ZuLibrary, EachLoadGetsTheLibraryItChecked)
{
    CTempAgentHome home("skerro_zulib");
    const std::string stub = StubPath();
    ASSERT_FALSE(stub.empty());
    // Both files have the same content but are separate files, so each has to become a loaded
    // object of its own.
    const std::string first = home.Path() + "/libfirst.so";
    const std::string second = home.Path() + "/libsecond.so";
    for (const std::string& path : {first, second})
    {
        std::filesystem::copy_file(stub, path);
        ASSERT_EQ(0, chmod(path.c_str(), 0755));
    }
    // Two loads of the first library share one loaded object; the one that named it lets go of
    // its descriptor, the other keeps the object loaded.
    CZuLibrary named, holder, other;
    ASSERT_FALSE(named.Load(first).IsError());
    ASSERT_FALSE(holder.Load(first).IsError());
    // This gives back a descriptor number while holder keeps the first library in memory. The
    // system hands out the lowest free number, so the next load is likely to receive the same one.
    named.Free();
    ASSERT_FALSE(other.Load(second).IsError());
    void* held = nullptr;
    void* loaded = nullptr;
    ASSERT_FALSE(holder.GetAddress("getCacheManagerInstance", held).IsError());
    ASSERT_FALSE(other.GetAddress("getCacheManagerInstance", loaded).IsError());
    // The same function lies at a different address in each loaded object; equal addresses would
    // mean that one object served both loads.
    EXPECT_NE(held, loaded) << "the second library's load answered the first library";
}
